// Opened as a file, the page never starts: the browser refuses its modules
// and its audio worklet from a file. This classic script, which a file page
// still runs, says so and how to serve the page instead.
if (window.location.protocol === 'file:') {
  const line = document.getElementById('error');
  line.textContent = 'This page runs only when a web server serves it: the browser loads its modules and '
    + 'its audio worklet from http or https, never from a file. In this folder, run '
    + '"python3 -m http.server --bind 127.0.0.1 8000" and open http://127.0.0.1:8000/.';
  line.hidden = false;
}
