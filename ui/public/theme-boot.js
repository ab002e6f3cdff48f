// Runs before the first paint, ahead of the application bundle: paint the
// system's appearance now so a dark desktop never flashes a light window. The
// stored theme replaces it once the document has read it.
(function () {
  var root = document.documentElement;
  var dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  root.classList.remove('light', 'dark');
  root.classList.add(dark ? 'dark' : 'light');
})();
