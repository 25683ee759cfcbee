// Install links as the shell accepts them: the prefix, then an id of 1 to 64
// characters from a-z, 0-9, "-", "." and "_" that starts with a letter or digit.
// The engine checks again because its input may come from something other than the shell.

export const INSTALL_LINK_PREFIX = 'kestrelon://install/';

const INSTALL_LINK = /^kestrelon:\/\/install\/([a-z0-9][a-z0-9._-]{0,63})$/;

// Returns the component id carried by `link`, or null when the link is not acceptable.
export function installLinkId(link) {
  if (typeof link !== 'string') return null;
  const match = INSTALL_LINK.exec(link);
  return match ? match[1] : null;
}
