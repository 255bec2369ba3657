// The maker's forge host is a build setting (PM_FORGE_HOST). The bundler writes the build's
// value in place of the name, so the page names the same host the back end talks to.
export const FORGE_HOST = PM_FORGE_HOST;
