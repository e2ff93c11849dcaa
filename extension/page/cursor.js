// The visible cursor: an arrow drawn over the top frame where the agent's next input lands, so the
// user watching the tab sees what is about to be clicked. It takes no clicks (pointer-events: none)
// and lives in a closed shadow root, out of the page's styles and out of the outline.
(() => {
  if (globalThis.aruvCursor) return;
  const GLIDE_MS = 140;

  function host() {
    let element = globalThis.aruvCursorHost;
    if (element?.isConnected) return element;
    element = document.createElement('aruv-cursor');
    const root = element.attachShadow({ mode: 'closed' });
    root.innerHTML = `<style>
      :host { all: initial; position: fixed; left: 0; top: 0; z-index: 2147483647; pointer-events: none;
        transition: transform ${GLIDE_MS}ms ease-out; will-change: transform; }
      svg { display: block; filter: drop-shadow(0 1px 2px rgba(0,0,0,.45)); }
      .ring { position: absolute; left: -9px; top: -9px; width: 18px; height: 18px; border-radius: 50%;
        border: 2px solid #1a73e8; opacity: 0; transform: scale(.4); }
      .ring.on { animation: press 360ms ease-out; }
      @keyframes press { 0% { opacity: .9; transform: scale(.4); } 100% { opacity: 0; transform: scale(1.6); } }
    </style><div class="ring"></div><svg width="22" height="26" viewBox="0 0 22 26" aria-hidden="true">
      <path d="M2 2 L2 21 L7 16.5 L10.5 24 L14 22.5 L10.6 15 L17.5 15 Z" fill="#1a73e8" stroke="#fff" stroke-width="1.6" stroke-linejoin="round"/>
    </svg>`;
    element.aruvRing = root.querySelector('.ring');
    element.style.transform = 'translate(-40px, -40px)';
    document.documentElement.append(element);
    globalThis.aruvCursorHost = element;
    return element;
  }

  globalThis.aruvCursor = {
    // Glides to (x, y) in viewport coordinates; `press` adds the ripple of a click.
    move({ x, y, press }) {
      const element = host();
      element.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
      if (press) {
        const ring = element.aruvRing;
        ring.classList.remove('on');
        // Restarts the animation on a ring that just ran it.
        void ring.offsetWidth;
        ring.classList.add('on');
      }
      return { glideMs: GLIDE_MS };
    },
  };
})();
