// The window has no system frame, so the page draws the title bar and asks the
// shell's bridge (window.kestrelon) to move, minimise, maximise and close it.
// In a plain browser there is no bridge: the buttons stay hidden and nothing is sent.

const bridge = () => window.kestrelon;

// A refused or failed call must not disturb the page; the shell reports nothing either.
function call(command, args) {
  const shell = bridge();
  if (!shell || typeof shell.invoke !== 'function') return Promise.resolve(undefined);
  try {
    return Promise.resolve(shell.invoke(command, args)).catch((error) => {
      console.debug(`${command} was refused:`, error);
      return undefined;
    });
  } catch (error) {
    console.debug(`${command} failed:`, error);
    return Promise.resolve(undefined);
  }
}

async function refreshMaximized(button) {
  const maximized = (await call('window.is_maximized')) === true;
  document.body.classList.toggle('is-maximized', maximized);
  const label = maximized ? '还原 / Restore' : '最大化 / Maximize';
  button.title = label;
  button.setAttribute('aria-label', label);
}

export function setUpTitleBar() {
  const shell = bridge();
  if (!shell || typeof shell.invoke !== 'function') return;

  const dragRegion = document.getElementById('drag-region');
  const minimize = document.getElementById('button-minimize');
  const maximize = document.getElementById('button-maximize');
  const close = document.getElementById('button-close');
  document.getElementById('window-controls').hidden = false;

  // The second press of a double click toggles instead of starting another drag,
  // since a running drag would swallow the dblclick event.
  dragRegion.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    event.preventDefault();
    if (event.detail === 2) call('window.internal_toggle_maximize').then(() => refreshMaximized(maximize));
    else call('window.start_dragging');
  });

  minimize.addEventListener('click', () => call('window.minimize'));
  maximize.addEventListener('click', () => call('window.toggle_maximize').then(() => refreshMaximized(maximize)));
  close.addEventListener('click', () => call('window.close'));

  if (typeof shell.listen === 'function') {
    try {
      Promise.resolve(shell.listen('window.resized', () => refreshMaximized(maximize)))
        .catch((error) => console.debug('window.resized is not available:', error));
    } catch (error) {
      console.debug('window.resized is not available:', error);
    }
  }

  call('window.set_theme', { theme: 'dark' });
  call('window.set_background_color', { r: 11, g: 16, b: 23, a: 255 });
  refreshMaximized(maximize);
}
