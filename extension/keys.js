// Key names and chords ("Enter", "Control+a", "Shift+Tab") as the DevTools protocol's key events.
const MODIFIERS = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };
const MODIFIER_KEYS = {
  Alt: { code: 'AltLeft', keyCode: 18 }, Control: { code: 'ControlLeft', keyCode: 17 },
  Meta: { code: 'MetaLeft', keyCode: 91 }, Shift: { code: 'ShiftLeft', keyCode: 16 },
};
const ALIASES = {
  ctrl: 'Control', control: 'Control', alt: 'Alt', option: 'Alt', shift: 'Shift', meta: 'Meta', cmd: 'Meta',
  command: 'Meta', win: 'Meta', super: 'Meta', esc: 'Escape', return: 'Enter', del: 'Delete', up: 'ArrowUp',
  down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', space: ' ', spacebar: ' ', pgup: 'PageUp', pgdn: 'PageDown',
};
// key -> [code, Windows virtual key code, text]
const NAMED = {
  Enter: ['Enter', 13, '\r'], Tab: ['Tab', 9, ''], Escape: ['Escape', 27, ''], Backspace: ['Backspace', 8, ''],
  Delete: ['Delete', 46, ''], Insert: ['Insert', 45, ''], Home: ['Home', 36, ''], End: ['End', 35, ''],
  PageUp: ['PageUp', 33, ''], PageDown: ['PageDown', 34, ''], ArrowUp: ['ArrowUp', 38, ''], ArrowDown: ['ArrowDown', 40, ''],
  ArrowLeft: ['ArrowLeft', 37, ''], ArrowRight: ['ArrowRight', 39, ''], ' ': ['Space', 32, ' '],
  ContextMenu: ['ContextMenu', 93, ''],
};
for (let n = 1; n <= 12; n += 1) NAMED[`F${n}`] = [`F${n}`, 111 + n, ''];
const PUNCTUATION = {
  '-': ['Minus', 189], '=': ['Equal', 187], '[': ['BracketLeft', 219], ']': ['BracketRight', 221], '\\': ['Backslash', 220],
  ';': ['Semicolon', 186], "'": ['Quote', 222], ',': ['Comma', 188], '.': ['Period', 190], '/': ['Slash', 191], '`': ['Backquote', 192],
};

const canonical = (part) => {
  const alias = ALIASES[part.toLowerCase()];
  if (alias) return alias;
  const named = Object.keys(NAMED).find((name) => name.toLowerCase() === part.toLowerCase());
  return named ?? part;
};

// { modifiers: [names], key: { key, code, keyCode, text } } or { error }.
export function parseChord(chord) {
  // "+" alone, or a chord that ends in "+" ("Control++"), means the plus key.
  const parts = chord === '+' ? ['+'] : chord.endsWith('++') ? [...chord.slice(0, -2).split('+'), '+'] : chord.split('+');
  if (parts.some((part) => part === '')) return { error: `"${chord}" is not a key.` };
  const names = parts.map(canonical);
  const main = names.at(-1);
  const modifiers = names.slice(0, -1);
  const unknown = modifiers.find((m) => !(m in MODIFIERS));
  if (unknown) return { error: `"${unknown}" is not a modifier; use Control, Shift, Alt or Meta before the key.` };
  if (main in MODIFIERS) return { modifiers: [...modifiers, main].filter((m, i, all) => all.indexOf(m) === i), key: null };
  const shift = modifiers.includes('Shift');
  if (NAMED[main]) {
    const [code, keyCode, text] = NAMED[main];
    return { modifiers, key: { key: main, code, keyCode, text } };
  }
  if ([...main].length === 1) {
    const char = main;
    const lower = char.toLowerCase();
    if (/^[a-z]$/i.test(char)) {
      const key = shift ? char.toUpperCase() : char;
      return { modifiers, key: { key, code: `Key${lower.toUpperCase()}`, keyCode: lower.toUpperCase().charCodeAt(0), text: key } };
    }
    if (/^[0-9]$/.test(char)) return { modifiers, key: { key: char, code: `Digit${char}`, keyCode: char.charCodeAt(0), text: char } };
    const [code, keyCode] = PUNCTUATION[char] ?? ['', 0];
    return { modifiers, key: { key: char, code, keyCode, text: char } };
  }
  return { error: `Unknown key "${main}". Use a key name such as Enter, Tab, Escape, Backspace, ArrowDown, PageDown, F5 or a single character, with modifiers joined by +, such as Control+a or Shift+Tab.` };
}

// The protocol's Input.dispatchKeyEvent parameters for pressing and releasing the chord, in order.
export function keyEvents({ modifiers, key }) {
  const events = [];
  let mask = 0;
  for (const name of modifiers) {
    mask |= MODIFIERS[name];
    const { code, keyCode } = MODIFIER_KEYS[name];
    events.push({ type: 'rawKeyDown', key: name, code, windowsVirtualKeyCode: keyCode, modifiers: mask });
  }
  if (key) {
    // With Control, Alt or Meta held a key types nothing: it is a shortcut.
    const text = mask & (MODIFIERS.Control | MODIFIERS.Alt | MODIFIERS.Meta) ? '' : key.text;
    const base = { key: key.key, code: key.code, windowsVirtualKeyCode: key.keyCode, nativeVirtualKeyCode: key.keyCode, modifiers: mask };
    events.push({ ...base, type: text ? 'keyDown' : 'rawKeyDown', ...(text ? { text, unmodifiedText: text } : {}) });
    events.push({ ...base, type: 'keyUp' });
  }
  for (const name of [...modifiers].reverse()) {
    mask &= ~MODIFIERS[name];
    const { code, keyCode } = MODIFIER_KEYS[name];
    events.push({ type: 'keyUp', key: name, code, windowsVirtualKeyCode: keyCode, modifiers: mask });
  }
  return events;
}
