// Renders the engine's state into the overview and the components view. Every value
// from the engine goes in as text, never as markup.

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const STATE_LABELS = {
  installed: '已安装 · Installed',
  available: '可安装 · Available',
  requested: '已请求 · Requested',
};

export function formatUptime(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  const two = (n) => String(n).padStart(2, '0');
  return `${two(hours)}:${two(minutes)}:${two(rest)}`;
}

function formatTime(iso) {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString('zh-CN', { hour12: false });
}

function stateOf(component, requestedId) {
  return component.id === requestedId && component.state !== 'installed' ? 'requested' : component.state;
}

function stateBadge(state) {
  return element('span', `state state-${state}`, STATE_LABELS[state] ?? state);
}

// Line icons on a 20×20 grid, one per known component; others get their initial.
const ICON_PATHS = {
  runtime: ['M4 6.5 L10 3 L16 6.5 V13.5 L10 17 L4 13.5 Z', 'M10 10 L16 6.5 M10 10 L4 6.5 M10 10 V17'],
  desktop: ['M3 4.5 H17 V13.5 H3 Z', 'M7.5 16.5 H12.5 M10 13.5 V16.5'],
  catalog: ['M4 4 H9 V9 H4 Z', 'M11 4 H16 V9 H11 Z', 'M4 11 H9 V16 H4 Z', 'M11 13.5 H16 M13.5 11 V16'],
  'sync-agent': ['M15.5 8 A6 6 0 0 0 4.8 6.5', 'M4.5 12 A6 6 0 0 0 15.2 13.5', 'M4.5 3.5 V6.8 H7.8', 'M15.5 16.5 V13.2 H12.2'],
  'local-gateway': ['M3 10 H17', 'M12.5 5.5 L17 10 L12.5 14.5', 'M3 4 V16'],
  diagnostics: ['M2.5 10.5 H6 L8 5.5 L11.5 15 L13.5 10.5 H17.5'],
};
const SVG_NS = 'http://www.w3.org/2000/svg';

function componentIcon(component) {
  const box = element('div', 'card-icon');
  const paths = ICON_PATHS[component.id];
  if (!paths) {
    box.textContent = component.name.charAt(0);
    return box;
  }
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 20 20');
  svg.setAttribute('aria-hidden', 'true');
  for (const d of paths) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  box.append(svg);
  return box;
}

function componentCard(component, requestedId) {
  const card = element('article', 'card');
  if (component.id === requestedId) card.classList.add('is-requested');
  const top = element('div', 'card-top');
  const names = element('div', 'card-names');
  names.append(element('div', 'card-name', component.nameZh), element('div', 'card-name-en', component.name));
  top.append(componentIcon(component), names, element('span', 'card-version mono', `v${component.version}`));
  const foot = element('div', 'card-foot');
  foot.append(stateBadge(stateOf(component, requestedId)), element('span', '', component.size));
  card.append(top, element('p', 'card-summary', component.summary), foot);
  return card;
}

function componentRow(component, requestedId) {
  const row = element('div', 'component-row');
  row.setAttribute('role', 'listitem');
  row.id = `component-${component.id}`;
  const requested = component.id === requestedId;
  if (requested) row.classList.add('is-requested');
  const names = element('div', 'card-names');
  names.append(element('div', 'card-name', component.nameZh), element('div', 'card-name-en', component.name));
  const state = stateOf(component, requestedId);
  const action = element('button', 'action', component.state === 'installed' ? '最新版 · Up to date' : '安装 · Install');
  action.type = 'button';
  action.disabled = true;
  action.title = '开发引擎不执行安装 / The development engine installs nothing';
  if (requested && component.state !== 'installed') action.classList.add('action-primary');
  const version = element('div', 'component-version');
  version.append(element('span', 'mono', `v${component.version}`), element('span', 'component-size', component.size));
  row.append(componentIcon(component), names, element('p', 'card-summary', component.summary),
    version, stateBadge(state), action);
  return row;
}

function requestDescription(request, components) {
  const component = components.find((c) => c.id === request.id);
  return component ? `${component.nameZh} · ${component.name}` : `未在目录中找到 · Not in the catalog`;
}

export function renderState(state) {
  const components = Array.isArray(state.components) ? state.components : [];
  const request = state.lastInstallRequest;
  const requestedId = request ? request.id : null;

  document.getElementById('status-dot').className = 'status-dot is-up';
  document.getElementById('status-text').textContent = '运行中 · Running';
  const installed = components.filter((c) => c.state === 'installed').length;
  document.getElementById('installed-count').textContent = `${installed} / ${components.length}`;

  const channel = state.profile?.channel ?? '—';
  for (const id of ['channel-pill', 'about-channel', 'footer-channel']) {
    document.getElementById(id).textContent = channel;
  }
  document.getElementById('about-engine').textContent = state.engineVersion ?? '—';
  document.getElementById('footer-version').textContent = state.engineVersion ?? '—';
  document.getElementById('footer-origin').textContent = location.origin + '/';
  document.getElementById('detail-origin').textContent = location.origin + '/';
  const runtime = state.runtime ? `Node.js ${state.runtime.node} · ${state.runtime.platform}` : '—';
  document.getElementById('detail-runtime').textContent = runtime;
  document.getElementById('detail-catalog').textContent = state.profile?.catalogHost ?? '—';
  const updater = state.profile?.updater;
  document.getElementById('detail-updater').textContent =
    updater === true ? '已开启 · On' : updater === false ? '已关闭 · Off' : '—';

  document.getElementById('component-cards')
    .replaceChildren(...components.map((c) => componentCard(c, requestedId)));
  document.getElementById('component-list')
    .replaceChildren(...components.map((c) => componentRow(c, requestedId)));

  const latest = document.getElementById('latest-request');
  const banner = document.getElementById('request-banner');
  document.getElementById('nav-request-badge').hidden = !request;
  if (!request) {
    latest.replaceChildren(element('p', 'muted', '暂无安装请求 · No installation request yet'));
    banner.hidden = true;
    return;
  }
  const card = element('div', 'request-card');
  const title = element('div', 'request-title');
  title.append(element('span', 'pill', request.id), element('span', '', requestDescription(request, components)));
  const foot = element('div', 'request-foot');
  const link = element('a', 'section-link', '在组件中查看 · Show in components →');
  link.href = '#components';
  foot.append(element('span', '', `收到于 · Received ${formatTime(request.receivedAt)}`), link);
  card.append(title, element('div', 'mono', request.link), foot);
  latest.replaceChildren(card);

  const text = element('div');
  text.append(element('div', 'banner-title', `安装请求 · Installation request：${requestDescription(request, components)}`),
    element('div', 'banner-detail mono', request.link));
  banner.replaceChildren(text, element('span', 'banner-time', `收到于 · Received ${formatTime(request.receivedAt)}`));
  banner.hidden = false;
}

export function renderOffline() {
  document.getElementById('status-dot').className = 'status-dot is-down';
  document.getElementById('status-text').textContent = '无法连接 · Unreachable';
}
