// What the worker asks of one element or of the document, in the frame that holds it: where it is
// (after scrolling it into view), getting a field ready for typed text, setting values that no
// keyboard can type (dates, colours, ranges, <select>), and waiting until the page stops changing.
// Each answer is a plain object; `error` names what went wrong for the worker to phrase.
(() => {
  if (globalThis.aruvElements) return;
  const registry = globalThis.aruvRegistry;
  const squash = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();
  const TYPED = new Set(['text', 'search', 'email', 'tel', 'url', 'password', 'number', '']);
  const SET_BY_VALUE = new Set(['date', 'datetime-local', 'month', 'week', 'time', 'range', 'color']);

  function box(element) {
    const rect = element.getBoundingClientRect();
    return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
  }

  function deepAll(root, selector, found = []) {
    for (const element of root.querySelectorAll('*')) {
      if (element.matches(selector)) found.push(element);
      if (element.shadowRoot) deepAll(element.shadowRoot, selector, found);
    }
    return found;
  }

  // The native value setter, so a page that wraps `value` (as frameworks do) still sees a change.
  function setNative(element, value) {
    const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
      : element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
  }

  const fire = (element, type) => element.dispatchEvent(new Event(type, { bubbles: true, composed: true }));

  function optionsOf(element) {
    const role = element.getAttribute('role');
    if (element.tagName === 'SELECT') return [...element.options];
    let list = element;
    if (role === 'combobox' || element.getAttribute('aria-haspopup')) {
      const ids = `${element.getAttribute('aria-controls') ?? ''} ${element.getAttribute('aria-owns') ?? ''}`.trim().split(/\s+/).filter(Boolean);
      const root = element.getRootNode();
      list = ids.map((id) => root.getElementById?.(id) ?? document.getElementById(id)).find(Boolean) ?? null;
      if (!list) return [];
    }
    return deepAll(list, '[role=option]');
  }

  const labelOf = (option) => squash(option.tagName === 'OPTION' ? option.label || option.text : option.getAttribute('aria-label') || option.textContent);
  const valueOf = (option) => (option.tagName === 'OPTION' ? option.value : option.getAttribute('data-value') ?? option.getAttribute('value') ?? option.id);

  function match(options, wanted) {
    const lower = wanted.trim().toLowerCase();
    return options.find((o) => labelOf(o) === wanted.trim()) ?? options.find((o) => valueOf(o) === wanted)
      ?? options.find((o) => labelOf(o).toLowerCase() === lower) ?? options.find((o) => String(valueOf(o)).toLowerCase() === lower);
  }

  const ops = {
    // Scrolls the element to the middle of its frame's viewport and says where it is now.
    locate({ uid }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      element.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      const rect = box(element);
      if (rect.width === 0 && rect.height === 0) return { error: 'invisible', rect };
      // What a click at the centre would hit: another element on top means the click lands there.
      const x = rect.x + rect.width / 2;
      const y = rect.y + rect.height / 2;
      let hit = document.elementFromPoint(x, y);
      while (hit?.shadowRoot) {
        const inner = hit.shadowRoot.elementFromPoint(x, y);
        if (!inner || inner === hit) break;
        hit = inner;
      }
      const covered = hit && hit !== element && !element.contains(hit) && !hit.contains(element)
        && !(element.labels && [...element.labels].includes(hit)) ? squash(hit.textContent).slice(0, 60) || hit.tagName.toLowerCase() : null;
      return { rect, covered, tag: element.tagName, type: element.type ?? null, viewport: { width: innerWidth, height: innerHeight } };
    },

    frames: () => deepAll(document, 'iframe,frame'),

    // The content box of the index-th frame element (as counted by frames()), after scrolling it
    // into view when asked.
    frameBox({ index, scroll }) {
      const frame = deepAll(document, 'iframe,frame')[index];
      if (!frame) return { error: 'gone' };
      if (scroll) frame.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
      const rect = frame.getBoundingClientRect();
      const style = getComputedStyle(frame);
      return {
        x: rect.left + frame.clientLeft + parseFloat(style.paddingLeft),
        y: rect.top + frame.clientTop + parseFloat(style.paddingTop),
      };
    },

    // Focuses a field and selects its content, so the typed text replaces it.
    prepareFill({ uid }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      const tag = element.tagName;
      if (element.matches(':disabled')) return { error: 'disabled' };
      if (tag === 'INPUT' && SET_BY_VALUE.has(element.type)) return { kind: 'value' };
      const editable = element.isContentEditable;
      if (!(tag === 'TEXTAREA' || (tag === 'INPUT' && TYPED.has(element.type)) || editable)) {
        return { error: 'not_fillable', what: tag === 'INPUT' ? element.type : tag.toLowerCase() };
      }
      if (element.readOnly) return { error: 'readonly' };
      element.focus({ preventScroll: true });
      if (editable) {
        const range = document.createRange();
        range.selectNodeContents(element);
        const selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      } else {
        element.select();
      }
      return { kind: editable ? 'editable' : 'typed', empty: editable ? !element.textContent : !element.value };
    },

    // Clears what prepareFill selected, for an empty value.
    clearSelection() {
      document.execCommand('delete');
      return {};
    },

    // After the text went in: the change event a user's leaving the field would send, and the field's value.
    finishFill({ uid, before }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      const now = element.isContentEditable ? element.innerText : element.value;
      if (!element.isContentEditable && now !== before) fire(element, 'change');
      return { value: element.type === 'password' ? null : now };
    },

    valueOf({ uid }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      return { value: element.isContentEditable ? element.innerText : element.value };
    },

    // Dates, times, colours and ranges take a value no keys can type: set it as the picker would.
    setValue({ uid, value }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      element.focus({ preventScroll: true });
      setNative(element, value);
      if (element.value !== value && !(element.type === 'range' && value !== '')) {
        return { error: 'rejected', value: element.value };
      }
      fire(element, 'input');
      fire(element, 'change');
      return { value: element.value };
    },

    // A <select> is set directly (its popup is drawn by the browser, not the page); an ARIA
    // listbox or combobox answers which option element to click.
    chooseOption({ uid, value }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      if (element.matches(':disabled')) return { error: 'disabled' };
      const options = optionsOf(element);
      const option = match(options, value);
      if (!option) return { error: 'no_option', options: options.slice(0, 30).map(labelOf), count: options.length };
      if (element.tagName === 'SELECT') {
        if (option.disabled) return { error: 'option_disabled', label: labelOf(option) };
        element.focus({ preventScroll: true });
        if (element.multiple) option.selected = true;
        else setNative(element, option.value);
        fire(element, 'input');
        fire(element, 'change');
        return { done: true, label: labelOf(option) };
      }
      const optionUid = registry.uid(option, registry.last());
      return { done: false, optionUid, label: labelOf(option) };
    },

    hasOptions({ uid }) {
      const element = registry.element(uid);
      if (!element) return { error: 'gone' };
      return { count: optionsOf(element).length, role: element.getAttribute('role') ?? element.tagName.toLowerCase() };
    },

    scrollBy({ pixels }) {
      const before = scrollY;
      scrollBy({ top: pixels, behavior: 'instant' });
      return { before: Math.round(before), after: Math.round(scrollY), height: document.documentElement.scrollHeight, viewport: innerHeight };
    },

    where() {
      return { x: scrollX, y: scrollY, width: innerWidth, height: document.documentElement.scrollHeight, viewport: innerHeight };
    },

    // Resolves once the document has not changed for `quietMs`, or after `maxMs` whatever happens.
    quiet({ quietMs, maxMs }) {
      return new Promise((resolve) => {
        const cursor = globalThis.aruvCursorHost;
        let timer;
        const done = (settled) => {
          observer.disconnect();
          clearTimeout(timer);
          clearTimeout(limit);
          resolve({ settled });
        };
        const observer = new MutationObserver((records) => {
          if (records.every((r) => r.target === cursor)) return;
          clearTimeout(timer);
          timer = setTimeout(() => done(true), quietMs);
        });
        observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        timer = setTimeout(() => done(true), quietMs);
        const limit = setTimeout(() => done(false), maxMs);
      });
    },
  };

  globalThis.aruvElements = ops;
})();
