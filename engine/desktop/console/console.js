// Entry of the console page: picks the view from the address fragment, keeps the
// engine state fresh, and sets up the title bar when the shell's bridge is present.

import { setUpTitleBar } from './title-bar.js';
import { formatUptime, renderOffline, renderState } from './views.js';

const POLL_MS = 2000;
let uptimeBase = null;

function currentView() {
  return location.hash === '#components' ? 'components' : 'overview';
}

function showView() {
  const view = currentView();
  document.getElementById('view-overview').hidden = view !== 'overview';
  document.getElementById('view-components').hidden = view !== 'components';
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('is-active', item.dataset.view === view);
  }
  document.querySelector('.content').scrollTop = 0;
}

async function refresh() {
  try {
    const response = await fetch('/api/state', { cache: 'no-store' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const state = await response.json();
    uptimeBase = { seconds: state.uptime, at: performance.now() };
    renderState(state);
    tickUptime();
    const requested = state.lastInstallRequest && document.getElementById(`component-${state.lastInstallRequest.id}`);
    if (requested && currentView() === 'components') requested.scrollIntoView({ block: 'nearest' });
  } catch (error) {
    console.debug('engine state unavailable:', error);
    renderOffline();
  }
}

function tickUptime() {
  if (!uptimeBase) return;
  const seconds = uptimeBase.seconds + (performance.now() - uptimeBase.at) / 1000;
  document.getElementById('uptime').textContent = formatUptime(seconds);
}

function start() {
  setUpTitleBar();
  showView();
  // A deep link lands here as a fragment change on the same page, so look again.
  window.addEventListener('hashchange', () => {
    showView();
    refresh();
  });
  window.addEventListener('focus', refresh);
  refresh();
  setInterval(refresh, POLL_MS);
  setInterval(tickUptime, 1000);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
