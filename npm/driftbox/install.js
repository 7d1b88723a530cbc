// The install step of the driftbox package: puts this machine's prebuilt binaries in place of
// bin/driftbox and bin/driftbox-ls, the files that the package's `bin` entry names, so that the
// commands npm has linked are the binaries themselves and no Node starts on each run. It never fails the
// install: without a binary, or under another package manager, bin/driftbox stays the
// JavaScript launcher, which runs the binary or says what to do instead.
'use strict';
const fs = require('fs');
const path = require('path');
const { findBinary } = require('./platform.js');

// npm links bin/driftbox itself into the bin folder (a symbolic link, made before this step
// runs), so the link then leads to the binary. pnpm and Yarn write shims instead that start the
// file with node when it begins with "#!/usr/bin/env node", and would break on a binary.
const userAgent = process.env.npm_config_user_agent || '';
const found = findBinary();
if (found.error !== undefined) {
  console.error(`driftbox: ${found.error}`);
} else if (!userAgent.startsWith('npm/')) {
  console.error('driftbox: not installed by npm; the command starts through Node');
} else {
  // Each command the package's `bin` entry names.
  for (const command of ['driftbox', 'driftbox-ls']) {
    const binary = findBinary(command);
    if (binary.error !== undefined) {
      console.error(`driftbox: ${binary.error}`);
      continue;
    }
    const target = path.join(__dirname, 'bin', command);
    // Copied beside the target and renamed over it, so that the file is at every moment either
    // the launcher or the whole binary.
    const temporary = `${target}.${process.pid}.tmp`;
    try {
      fs.copyFileSync(binary.path, temporary);
      fs.chmodSync(temporary, 0o755);
      fs.renameSync(temporary, target);
    } catch (e) {
      try {
        fs.unlinkSync(temporary);
      } catch (ignored) {
        // Nothing was left to remove.
      }
      console.error(`driftbox: kept the JavaScript launcher of ${command}: ${e.message}`);
    }
  }
}
