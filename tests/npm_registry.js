// A stand-in npm registry on the loopback address, for installing the packed driftbox packages
// without the real registry:
//
//   node tests/npm_registry.js DIST_DIR PORT_FILE LOG_FILE SECONDS
//
// Serves the package document of every package packed into DIST_DIR (*.tgz, read from the
// package.json inside) at /NAME, with dist.tarball pointing back here and its integrity and
// shasum computed, and the tarballs at /-/tarballs/FILE. Listens on a free port of 127.0.0.1 and
// writes its number to PORT_FILE once it listens; logs every request to LOG_FILE as
// "METHOD URL STATUS"; stops by itself after SECONDS.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const [dist, portFile, logFile, seconds] = process.argv.slice(2);
if (seconds === undefined || !(Number(seconds) > 0)) {
  console.error('usage: node tests/npm_registry.js DIST_DIR PORT_FILE LOG_FILE SECONDS');
  process.exit(2);
}

// The text of one member of a tar archive, or null: 512-byte headers (name at 0, size in octal
// at 124, ustar prefix at 345), each followed by its data padded to 512 bytes.
function tarMember(tar, wanted) {
  const field = (header, start, length) => {
    const bytes = header.subarray(start, start + length);
    const end = bytes.indexOf(0);
    return bytes.subarray(0, end < 0 ? length : end).toString('utf8');
  };
  for (let at = 0; at + 512 <= tar.length; ) {
    const header = tar.subarray(at, at + 512);
    if (header.every((b) => b === 0)) break;
    const prefix = field(header, 345, 155);
    const name = (prefix ? `${prefix}/` : '') + field(header, 0, 100);
    const size = parseInt(field(header, 124, 12).trim() || '0', 8);
    if (name === wanted) return tar.subarray(at + 512, at + 512 + size).toString('utf8');
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return null;
}

// name -> { versions: { version: manifest without dist }, files: { version: tarball file } }
const packages = new Map();
for (const file of fs.readdirSync(dist).filter((f) => f.endsWith('.tgz')).sort()) {
  const data = fs.readFileSync(path.join(dist, file));
  const text = tarMember(zlib.gunzipSync(data), 'package/package.json');
  if (text === null) throw new Error(`${file}: no package/package.json inside`);
  const manifest = JSON.parse(text);
  const entry = packages.get(manifest.name) || { versions: {}, files: {} };
  entry.versions[manifest.version] = manifest;
  entry.files[manifest.version] = {
    file,
    integrity: `sha512-${crypto.createHash('sha512').update(data).digest('base64')}`,
    shasum: crypto.createHash('sha1').update(data).digest('hex'),
  };
  packages.set(manifest.name, entry);
}

function log(line) {
  fs.appendFileSync(logFile, `${line}\n`);
}

function packument(name, base) {
  const entry = packages.get(name);
  const versions = {};
  for (const [version, manifest] of Object.entries(entry.versions)) {
    const { file, integrity, shasum } = entry.files[version];
    versions[version] = {
      ...manifest,
      _id: `${name}@${version}`,
      dist: { tarball: `${base}/-/tarballs/${encodeURIComponent(file)}`, integrity, shasum },
    };
  }
  const latest = Object.keys(versions).sort().pop();
  return { name, 'dist-tags': { latest }, versions };
}

const server = http.createServer((request, response) => {
  const send = (status, type, body) => {
    log(`${request.method} ${request.url} ${status}`);
    response.writeHead(status, { 'content-type': type, 'content-length': body.length });
    response.end(body);
  };
  const notFound = () => send(404, 'application/json', Buffer.from('{"error":"Not found"}'));
  // Scoped names come with the slash escaped: /@driftbox%2flinux-x64.
  const wanted = decodeURIComponent(request.url.split('?')[0]).slice(1);
  const base = `http://127.0.0.1:${server.address().port}`;
  if (request.method !== 'GET') return notFound();
  if (packages.has(wanted)) {
    return send(200, 'application/json', Buffer.from(JSON.stringify(packument(wanted, base))));
  }
  const tarball = wanted.match(/^-\/tarballs\/([^/]+\.tgz)$/);
  if (tarball) {
    for (const entry of packages.values()) {
      if (Object.values(entry.files).some((f) => f.file === tarball[1])) {
        return send(200, 'application/octet-stream', fs.readFileSync(path.join(dist, tarball[1])));
      }
    }
  }
  return notFound();
});

server.listen(0, '127.0.0.1', () => {
  // Written whole under another name first, so a reader never sees half a number.
  fs.writeFileSync(`${portFile}.tmp`, `${server.address().port}\n`);
  fs.renameSync(`${portFile}.tmp`, portFile);
});
setTimeout(() => {
  log(`stopped after ${seconds} s`);
  process.exit(0);
}, Number(seconds) * 1000);
