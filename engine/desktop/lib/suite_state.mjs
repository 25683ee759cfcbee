// What the console shows about the suite: its components, the last installation
// request that arrived through a deep link, and how long the engine has been up.
// The development engine installs nothing, so the component list is fixed.

const COMPONENTS = Object.freeze([
  { id: 'runtime', name: 'Kestrelon Runtime', nameZh: '运行时', version: '3.8.2',
    state: 'installed', size: '48.6 MB', summary: '本地服务与任务调度 / Local services and task scheduling' },
  { id: 'desktop', name: 'Kestrelon Desktop', nameZh: '桌面客户端', version: '0.2.2',
    state: 'installed', size: '4.3 MB', summary: '窗口、托盘与安装链接 / Window, tray and install links' },
  { id: 'catalog', name: 'Catalog', nameZh: '组件目录', version: '2.14.0',
    state: 'installed', size: '6.1 MB', summary: '可安装组件的索引 / Index of installable components' },
  { id: 'sync-agent', name: 'Sync agent', nameZh: '同步代理', version: '1.6.3',
    state: 'installed', size: '12.9 MB', summary: '工作区与设备间同步 / Keeps workspaces in step across devices' },
  { id: 'local-gateway', name: 'Local gateway', nameZh: '本地网关', version: '0.9.12',
    state: 'available', size: '9.4 MB', summary: '为本机应用提供统一入口 / One entry point for local apps' },
  { id: 'diagnostics', name: 'Diagnostics', nameZh: '诊断工具', version: '1.2.0',
    state: 'available', size: '3.2 MB', summary: '收集日志与健康检查 / Logs and health checks' },
]);

export function createSuiteState({ clock = () => Date.now() } = {}) {
  const startedAt = clock();
  let lastInstallRequest = null;

  return {
    recordInstallRequest(id, link) {
      lastInstallRequest = {
        id,
        link,
        known: COMPONENTS.some((component) => component.id === id),
        receivedAt: new Date(clock()).toISOString(),
      };
    },
    snapshot() {
      return {
        components: COMPONENTS,
        lastInstallRequest,
        startedAt: new Date(startedAt).toISOString(),
        uptime: Math.floor((clock() - startedAt) / 1000),
      };
    },
  };
}
