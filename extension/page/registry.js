// Uids of this document's elements. They live in the extension's isolated world, so the page never
// sees them and they last exactly as long as the document: a navigation starts a new registry.
// Numbering starts where the tab's previous document stopped (the worker passes that base), so a
// uid from an old page never names an element of the new one.
(() => {
  if (globalThis.aruvRegistry) return;
  const uidOf = new WeakMap();
  const byUid = new Map();
  let next = 0;

  globalThis.aruvRegistry = {
    // The element's uid, given on first sight.
    uid(element, base) {
      let uid = uidOf.get(element);
      if (!uid) {
        if (next < base) next = base;
        next += 1;
        uid = `e${next}`;
        uidOf.set(element, uid);
        byUid.set(uid, new WeakRef(element));
      }
      return uid;
    },
    // The element of a uid, or null when it is gone from the document.
    element(uid) {
      const element = byUid.get(uid)?.deref();
      if (!element || !element.isConnected) return null;
      return element;
    },
    last: () => next,
  };
})();
