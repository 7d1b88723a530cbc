// The install step of the driftbox package: puts this machine's prebuilt binary in place of
// bin/driftbox, the file that the package's `bin` entry names, so that the `driftbox` command
// npm has linked is the binary itself and no Node starts on each run. It never fails the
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
  const target = path.join(__dirname, 'bin', 'driftbox');
  // Copied beside the target and renamed over it, so that bin/driftbox is at every moment
  // either the launcher or the whole binary.
  const temporary = `${target}.${process.pid}.tmp`;
  try {
    fs.copyFileSync(found.path, temporary);
    fs.chmodSync(temporary, 0o755);
    fs.renameSync(temporary, target);
  } catch (e) {
    try {
      fs.unlinkSync(temporary);
    } catch (ignored) {
      // Nothing was left to remove.
    }
    console.error(`driftbox: kept the JavaScript launcher: ${e.message}`);
  }
}
