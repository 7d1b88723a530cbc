// Which prebuilt binary serves this machine: shared by the install step and the JavaScript
// launcher, so that both name the platform and the way out in the same words.
'use strict';
const path = require('path');

// "<os>-<cpu>" as Node names them -> the package that holds that platform's binary. The
// binaries are static, so one package serves every Linux libc.
const PACKAGES = {
  'linux-x64': '@driftbox/linux-x64',
  'linux-arm64': '@driftbox/linux-arm64',
};

// The routes that need no prebuilt npm binary; this package's README says how to take each.
const OTHER_ROUTES =
  'install from the release tarball, the .deb, or from source' +
  ` (see ${path.join(__dirname, 'README.md')})`;

/// { path } of this machine's prebuilt binary of command (driftbox or driftbox-ls), or { error }
/// with the one line to print after "driftbox: " when there is none.
function findBinary(command = 'driftbox') {
  const platform = `${process.platform}-${process.arch}`;
  const name = PACKAGES[platform];
  if (name === undefined) {
    return { error: `no prebuilt binary for ${platform}; ${OTHER_ROUTES}` };
  }
  try {
    // Resolved from this folder: the platform package sits below it after a global install
    // and beside it, hoisted, after a local one.
    return { path: require.resolve(`${name}/bin/${command}`) };
  } catch (e) {
    // npm skips an optional dependency with --omit=optional, --os or --cpu, or when its
    // download fails.
    return {
      error:
        `the prebuilt binary for ${platform} (package ${name}) is not installed; ` +
        `reinstall driftbox with its optional dependencies, or ${OTHER_ROUTES}`,
    };
  }
}

module.exports = { findBinary };
