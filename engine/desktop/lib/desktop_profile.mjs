// The desktop profile is a JSON document the shell puts in KESTRELON_DESKTOP_PROFILE.
// The development engine only shows parts of it, so a missing or broken profile is
// noted and replaced by an empty one instead of stopping the engine.

export function readDesktopProfile(env, note) {
  const text = env.KESTRELON_DESKTOP_PROFILE;
  if (text === undefined || text === '') {
    note('no desktop profile in the environment; running without one');
    return {};
  }
  try {
    const profile = JSON.parse(text);
    if (profile !== null && typeof profile === 'object' && !Array.isArray(profile)) return profile;
    note('the desktop profile is not a JSON object; ignoring it');
  } catch (error) {
    note(`the desktop profile is not valid JSON (${error.message}); ignoring it`);
  }
  return {};
}

// The few profile values the console displays; never the key material.
export function profileSummary(profile) {
  const channel = typeof profile.channel === 'string' ? profile.channel : null;
  const updater = typeof profile.updater === 'boolean' ? profile.updater : null;
  let catalogHost = null;
  if (typeof profile.catalog === 'string') {
    try {
      catalogHost = new URL(profile.catalog).host;
    } catch {
      catalogHost = null;
    }
  }
  return { channel, updater, catalogHost };
}
