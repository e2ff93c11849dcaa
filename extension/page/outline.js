// The outline of one frame's document, in document order: one item per element worth reading or
// acting on, with its depth, uid (interactive elements only), the text of its line and whether it is
// in the viewport. Open shadow roots are entered; an iframe becomes a placeholder the worker fills
// with that frame's own outline. The worker adds frame prefixes to uids, trims and formats.
(() => {
  if (globalThis.aruvOutline) return;
  const registry = globalThis.aruvRegistry;

  const NAME_LIMIT = 120;
  const VALUE_LIMIT = 120;
  const TEXT_LIMIT = 300;
  const OPTIONS_SHOWN = 12;
  const SKIP = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'HEAD', 'META', 'LINK', 'TITLE', 'BASE']);
  // Tags whose text flows into the text around them.
  const INLINE = new Set(['SPAN', 'B', 'I', 'EM', 'STRONG', 'SMALL', 'CODE', 'ABBR', 'TIME', 'MARK', 'SUB', 'SUP',
    'U', 'S', 'Q', 'CITE', 'KBD', 'VAR', 'FONT', 'BDI', 'BDO', 'DFN', 'DATA', 'WBR', 'BR', 'INS', 'DEL', 'SAMP', 'NOBR']);
  const TEXT_INPUTS = new Set(['text', 'email', 'tel', 'url', 'password', '']);
  const INPUT_ROLES = {
    search: 'searchbox', number: 'spinbutton', range: 'slider', checkbox: 'checkbox', radio: 'radio',
    button: 'button', submit: 'button', reset: 'button', image: 'button', file: 'file', color: 'color',
    date: 'date', 'datetime-local': 'datetime', month: 'month', week: 'week', time: 'time',
  };
  // Roles an agent acts on: their line carries a uid, and their text is their name.
  const ACTIONABLE = new Set(['button', 'link', 'textbox', 'searchbox', 'spinbutton', 'slider', 'checkbox', 'radio',
    'switch', 'combobox', 'listbox', 'option', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'tab', 'treeitem',
    'file', 'color', 'date', 'datetime', 'month', 'week', 'time', 'menu', 'menubar', 'tablist', 'tree', 'grid', 'gridcell',
    'clickable']);
  // Actionable roles whose children are read as lines of their own.
  const CONTAINERS = new Set(['listbox', 'menu', 'menubar', 'tablist', 'tree', 'grid', 'clickable']);
  // Structural roles: a line of their own, children nested under it.
  const TAG_ROLES = {
    UL: 'list', OL: 'list', MENU: 'list', LI: 'listitem', NAV: 'navigation', MAIN: 'main', ASIDE: 'complementary',
    TABLE: 'table', TR: 'row', TD: 'cell', TH: 'columnheader', FIELDSET: 'group', DIALOG: 'dialog', DETAILS: 'group',
    FIGURE: 'figure', ARTICLE: 'article', DL: 'list', DT: 'term', DD: 'definition', BLOCKQUOTE: 'blockquote',
    H1: 'heading', H2: 'heading', H3: 'heading', H4: 'heading', H5: 'heading', H6: 'heading', IMG: 'img',
    IFRAME: 'iframe', FRAME: 'iframe', HR: 'separator', PROGRESS: 'progressbar', METER: 'meter',
  };
  // Structural roles named by their own text.
  const NAMED_BY_TEXT = new Set(['listitem', 'cell', 'columnheader', 'rowheader', 'term', 'definition', 'heading', 'tooltip', 'status', 'alert']);
  // Landmarks and sections that only get a line when they have a name.
  const ONLY_NAMED = new Set(['FORM', 'SECTION', 'HEADER', 'FOOTER']);

  const squash = (text) => text.replace(/\s+/g, ' ').trim();
  const clip = (text, limit) => (text.length > limit ? `${text.slice(0, limit - 1)}…` : text);
  const quote = (text) => `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

  // The text of a subtree as a reader hears it: alt texts of images, not the values of controls.
  function textOf(node) {
    let text = '';
    const visit = (current) => {
      for (const child of current.childNodes) {
        if (child.nodeType === Node.TEXT_NODE) text += child.data;
        else if (child.nodeType === Node.ELEMENT_NODE) {
          if (SKIP.has(child.tagName) || child.tagName === 'SELECT' || child.tagName === 'TEXTAREA') continue;
          if (child.tagName === 'IMG') text += ` ${child.getAttribute('alt') ?? ''} `;
          else if (child.tagName === 'INPUT') continue;
          else {
            if (!INLINE.has(child.tagName)) text += ' ';
            visit(child.shadowRoot ?? child);
            if (!INLINE.has(child.tagName)) text += ' ';
          }
        }
      }
    };
    visit(node.shadowRoot ?? node);
    return squash(text);
  }

  function byIds(element, attribute) {
    const ids = element.getAttribute(attribute);
    if (!ids) return '';
    const root = element.getRootNode();
    return squash(ids.split(/\s+/).map((id) => {
      const target = root.getElementById?.(id) ?? document.getElementById(id);
      return target ? (target.getAttribute('aria-label') || textOf(target)) : '';
    }).join(' '));
  }

  function roleOf(element) {
    const explicit = element.getAttribute('role')?.trim().split(/\s+/)[0];
    if (explicit && explicit !== 'presentation' && explicit !== 'none' && explicit !== 'generic') return explicit;
    const tag = element.tagName;
    if (tag === 'A' || tag === 'AREA') return element.hasAttribute('href') ? 'link' : null;
    if (tag === 'BUTTON' || tag === 'SUMMARY') return 'button';
    if (tag === 'INPUT') {
      const type = (element.getAttribute('type') || '').toLowerCase();
      if (type === 'hidden') return null;
      return INPUT_ROLES[type] ?? 'textbox';
    }
    if (tag === 'TEXTAREA') return 'textbox';
    if (tag === 'SELECT') return element.multiple || element.size > 1 ? 'listbox' : 'combobox';
    if (element.isContentEditable && (element.contentEditable === 'true' || element.contentEditable === 'plaintext-only')) return 'textbox';
    if (ONLY_NAMED.has(tag)) {
      if (!element.hasAttribute('aria-label') && !element.hasAttribute('aria-labelledby')) return null;
      return { FORM: 'form', SECTION: 'region', HEADER: 'banner', FOOTER: 'contentinfo' }[tag];
    }
    if (tag === 'IMG') return element.getAttribute('alt') ? 'img' : null;
    if (tag === 'DIALOG') return element.open ? 'dialog' : null;
    if (TAG_ROLES[tag]) return TAG_ROLES[tag];
    if (element.hasAttribute('onclick')) return 'clickable';
    return null;
  }

  function nameOf(element, role) {
    const labelled = byIds(element, 'aria-labelledby');
    if (labelled) return labelled;
    const aria = element.getAttribute('aria-label');
    if (aria && aria.trim()) return squash(aria);
    const tag = element.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') {
      const labels = element.labels ? [...element.labels].map(textOf).filter(Boolean) : [];
      if (labels.length) return squash(labels.join(' '));
      if (tag === 'INPUT' && ['button', 'submit', 'reset'].includes(element.type)) {
        return element.value || (element.type === 'submit' ? 'Submit' : element.type === 'reset' ? 'Reset' : '');
      }
      if (tag === 'INPUT' && element.type === 'image') return element.alt || element.value || 'Submit';
      return element.getAttribute('title') || element.getAttribute('placeholder') || '';
    }
    if (tag === 'IMG') return squash(element.getAttribute('alt') || element.getAttribute('title') || '');
    if (tag === 'IFRAME' || tag === 'FRAME') return squash(element.getAttribute('title') || element.getAttribute('name') || '');
    if (tag === 'FIELDSET') {
      const legend = [...element.children].find((child) => child.tagName === 'LEGEND');
      if (legend) return textOf(legend);
    }
    if (tag === 'DETAILS') {
      const summary = [...element.children].find((child) => child.tagName === 'SUMMARY');
      if (summary) return textOf(summary);
    }
    if (tag === 'TABLE' && element.caption) return textOf(element.caption);
    if (ACTIONABLE.has(role) && role !== 'textbox' && !CONTAINERS.has(role)) return textOf(element) || element.getAttribute('title') || '';
    if (role === 'heading') return textOf(element);
    return element.getAttribute('title') ? squash(element.getAttribute('title')) : '';
  }

  function deepActive() {
    let active = document.activeElement;
    while (active?.shadowRoot?.activeElement) active = active.shadowRoot.activeElement;
    return active;
  }

  // The states a line shows after the name. A password's value never leaves the page.
  function statesOf(element, role, focused) {
    const states = [];
    const tag = element.tagName;
    if (role === 'heading') {
      const level = Number(element.getAttribute('aria-level')) || Number(/^H(\d)$/.exec(tag)?.[1]) || 2;
      states.push(`level=${level}`);
    }
    if (tag === 'INPUT' || tag === 'TEXTAREA') {
      const type = element.type;
      if (type === 'password') {
        states.push('password');
        if (element.value) states.push('filled');
      } else if (type === 'checkbox' || type === 'radio') {
        if (element.checked) states.push('checked');
        if (element.indeterminate) states.push('mixed');
      } else if (type === 'file') {
        if (element.files?.length) states.push(`files=${quote(clip([...element.files].map((f) => f.name).join(', '), VALUE_LIMIT))}`);
      } else if (!['button', 'submit', 'reset', 'image'].includes(type)) {
        if (element.value) states.push(`value=${quote(clip(element.value.replace(/\n/g, '\\n'), VALUE_LIMIT))}`);
        else if (element.placeholder) states.push(`placeholder=${quote(clip(squash(element.placeholder), VALUE_LIMIT))}`);
        if (type === 'range' || type === 'number') {
          if (element.min) states.push(`min=${element.min}`);
          if (element.max) states.push(`max=${element.max}`);
        }
      }
      if (element.readOnly) states.push('readonly');
      if (element.required) states.push('required');
    } else if (tag === 'SELECT') {
      const chosen = [...element.selectedOptions].map((option) => squash(option.label || option.text));
      if (chosen.length) states.push(`value=${quote(clip(chosen.join(', '), VALUE_LIMIT))}`);
      const options = [...element.options].map((option) => quote(clip(squash(option.label || option.text), 40)));
      const shown = options.slice(0, OPTIONS_SHOWN).join(',');
      states.push(`options=[${shown}${options.length > OPTIONS_SHOWN ? `,…+${options.length - OPTIONS_SHOWN}` : ''}]`);
      if (element.required) states.push('required');
    } else if (role === 'textbox' && element.isContentEditable) {
      const text = squash(element.innerText ?? element.textContent);
      if (text) states.push(`value=${quote(clip(text, VALUE_LIMIT))}`);
    } else if (role === 'combobox' || role === 'textbox' || role === 'searchbox' || role === 'spinbutton' || role === 'slider') {
      const value = element.getAttribute('aria-valuetext') || element.getAttribute('aria-valuenow') || element.value;
      if (value) states.push(`value=${quote(clip(String(value), VALUE_LIMIT))}`);
    }
    if (tag === 'PROGRESS' || tag === 'METER') states.push(`value=${element.value}`);
    const checked = element.getAttribute('aria-checked');
    if (checked === 'true' && !states.includes('checked')) states.push('checked');
    if (checked === 'mixed') states.push('mixed');
    if (element.getAttribute('aria-selected') === 'true' || (tag === 'OPTION' && element.selected)) states.push('selected');
    if (element.getAttribute('aria-pressed') === 'true') states.push('pressed');
    const expanded = element.getAttribute('aria-expanded');
    if (expanded === 'true' || (tag === 'DETAILS' && element.open)) states.push('expanded');
    else if (expanded === 'false' || (tag === 'DETAILS' && !element.open)) states.push('collapsed');
    if (element.getAttribute('aria-current') && element.getAttribute('aria-current') !== 'false') states.push('current');
    if (element.matches(':disabled') || element.getAttribute('aria-disabled') === 'true') states.push('disabled');
    if (element.getAttribute('aria-invalid') === 'true') states.push('invalid');
    if (focused) states.push('focused');
    return states;
  }

  function hidden(element) {
    if (element.getAttribute('aria-hidden') === 'true') return true;
    if (element.checkVisibility({ visibilityProperty: true })) return false;
    // display: contents has no box of its own, yet its children show.
    return getComputedStyle(element).display !== 'contents';
  }

  function inView(element, height, width) {
    const rect = element.getBoundingClientRect();
    return rect.bottom >= 0 && rect.top <= height && rect.right >= 0 && rect.left <= width;
  }

  let frameList = null;
  // The position of a frame element among all of the document's frames, shadow roots included,
  // in the order elements.js counts them too.
  function frameIndex(element) {
    if (!frameList) frameList = globalThis.aruvElements.frames();
    return frameList.indexOf(element);
  }

  // outline(base): base is the first uid number this document may use (see the registry).
  globalThis.aruvOutline = function outline(base) {
    const items = [];
    frameList = null;
    const active = deepActive();
    const height = innerHeight;
    const width = innerWidth;
    const cursor = globalThis.aruvCursorHost;
    let run = '';
    let runDepth = 0;
    let runVisible = false;

    const flush = () => {
      const text = squash(run);
      if (text) items.push({ d: runDepth, t: `text ${quote(clip(text, TEXT_LIMIT))}`, x: text, v: runVisible });
      run = '';
      runVisible = false;
    };
    const addText = (text, depth, parent) => {
      if (!text.trim()) { run += text; return; }
      if (!squash(run)) { runDepth = depth; }
      run += text;
      if (!runVisible && parent && inView(parent, height, width)) runVisible = true;
    };

    function children(node) {
      if (node.shadowRoot) return node.shadowRoot.childNodes;
      if (node.tagName === 'SLOT') {
        const assigned = node.assignedNodes({ flatten: true });
        return assigned.length ? assigned : node.childNodes;
      }
      return node.childNodes;
    }

    function walk(node, depth, quiet) {
      for (const child of children(node)) {
        if (child.nodeType === Node.TEXT_NODE) {
          if (!quiet) addText(child.data, depth, node.nodeType === Node.ELEMENT_NODE ? node : null);
          continue;
        }
        if (child.nodeType !== Node.ELEMENT_NODE || SKIP.has(child.tagName) || child === cursor) continue;
        if (hidden(child)) continue;
        visit(child, depth, quiet);
      }
    }

    function visit(element, depth, quiet) {
      const tag = element.tagName;
      const role = roleOf(element);
      if (!role) {
        if (tag === 'LABEL' && element.control) {
          // The label's text is its control's name; only the controls inside it get lines.
          walk(element, depth, true);
          return;
        }
        if (tag === 'LEGEND' && element.parentElement?.tagName === 'FIELDSET') return;
        if (tag === 'BR') { run += ' '; return; }
        const inline = INLINE.has(tag) || tag === 'LABEL' || tag === 'A';
        if (!inline) flush();
        walk(element, depth, quiet);
        if (!inline) flush();
        return;
      }
      flush();
      const actionable = ACTIONABLE.has(role);
      const item = { d: depth, v: inView(element, height, width) };
      if (actionable) item.u = registry.uid(element, base);
      let name = nameOf(element, role);
      const states = statesOf(element, role, element === active);
      items.push(item);
      if (role === 'iframe') {
        // The worker matches this placeholder to the frame's own outline by address, size and order.
        item.f = { index: frameIndex(element), src: element.src || '', width: element.clientWidth, height: element.clientHeight };
      }
      const leaf = (actionable && !CONTAINERS.has(role)) || role === 'img' || role === 'iframe' || role === 'heading'
        || role === 'separator' || role === 'progressbar' || role === 'meter';
      if (!leaf) {
        const start = items.length;
        walk(element, depth + 1, quiet);
        flush();
        if (!name && NAMED_BY_TEXT.has(role)) {
          // Text directly inside a list item or a cell is its name, not a line of its own.
          const own = [];
          for (let at = start; at < items.length; at += 1) {
            if (items[at].d === depth + 1 && 'x' in items[at]) own.push(at);
          }
          name = own.map((at) => items[at].x).join(' ');
          for (const at of own.reverse()) items.splice(at, 1);
        }
      }
      item.t = [role, name ? quote(clip(squash(name), NAME_LIMIT)) : null, ...states].filter(Boolean).join(' ');
    }

    walk(document.documentElement ?? document, 0, false);
    flush();
    return {
      items,
      title: document.title,
      url: location.href,
      last: registry.last(),
      scrollY: Math.round(scrollY),
      scrollHeight: document.documentElement?.scrollHeight ?? 0,
      height,
      width,
    };
  };
})();
