// Version tags as the page reads and shows them; commands always get the tag itself.

// A tag of the 2.2 line or later: an optional "v" and three dot-separated numbers, major above
// 2 or major 2 with minor 2 or more.
export function isV22(tag) {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(String(tag || ''));
  if (!m) return false;
  const major = Number(m[1]);
  const minor = Number(m[2]);
  return major > 2 || (major === 2 && minor >= 2);
}

export function versionLabel(tag) {
  return tag === 'v2.2.0' || tag === 'v2.2.0-carreteras' ? 'v2.20' : String(tag);
}
