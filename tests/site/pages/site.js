// Shared by the test pages: every event a page cares about is written into its "Events" list,
// where a reader (the snapshot, or playwright-core) finds it in the DOM.
function report(text) {
  const log = document.getElementById('log');
  const item = document.createElement('li');
  item.textContent = text;
  log.append(item);
}
