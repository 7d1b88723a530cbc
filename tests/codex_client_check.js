// What a person sees of a port in the real Codex CLI, and what its model is sent:
//
//   node tests/codex_client_check.js DRIFTBOX CODEX SCRATCH [SESSION...]
//
// Ports into Codex, each into a fresh HOME below SCRATCH, a Claude Code session and a Grok
// session made here (working directories below SCRATCH), and any SESSION files given (their
// recorded working directory is created when missing, since Codex's picker lists a session in
// its own folder). For each port, in a private tmux server:
//   - the resume picker (`codex resume`) run in the session's folder must list it, titled by the
//     import notice, and so must `codex resume --all` run elsewhere;
//   - `codex resume ID` must show the conversation: every typed user text, and the last answer;
//   - `codex exec resume ID PROBE` must send the model every message of the port as often as the
//     port holds it (once, unless the conversation said the same thing twice),
//     with the probe after them.
// The model is a stand-in served here on the loopback address (Responses API, one short
// streamed answer), configured as a provider of its own so that no login is asked for. What
// each run showed is kept below SCRATCH/<label>/ (picker.txt, picker-all.txt, screen.txt,
// request.json). Prints a line per check and a closing count; exits 1 when any check fails.
'use strict';
const child = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const [driftbox, codex, scratchArg, ...extraSessions] = process.argv.slice(2);
if (scratchArg === undefined) {
  console.error('usage: node tests/codex_client_check.js DRIFTBOX CODEX SCRATCH [SESSION...]');
  process.exit(2);
}
const scratch = path.resolve(scratchArg);
const NOTICE = '[driftbox by Corvin-Lade] This conversation was imported from';
const REPLY = 'stand-in answer';

let failures = 0;
let passes = 0;
function check(ok, what, detail) {
  if (ok) {
    passes++;
    console.log(`PASS ${what}`);
  } else {
    failures++;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
  }
}

// The stand-in model: keeps every request's body, answers each Responses API call with REPLY.
const requests = [];
function serveModel() {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      requests.push({ method: req.method, url: req.url, body });
      if (req.method !== 'POST') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end('{"object":"list","data":[],"models":[]}');
        return;
      }
      if (!req.url.split('?')[0].endsWith('/responses')) {
        res.writeHead(404, { 'Content-Type': 'application/json' });
        res.end('{"error":{"message":"not served here"}}');
        return;
      }
      const item = {
        id: 'msg_1', type: 'message', role: 'assistant', status: 'completed',
        content: [{ type: 'output_text', text: REPLY, annotations: [] }],
      };
      const usage = {
        input_tokens: 1, input_tokens_details: { cached_tokens: 0 }, output_tokens: 1,
        output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 2,
      };
      const events = [
        { type: 'response.created', response: { id: 'resp_1' } },
        { type: 'response.output_item.added', output_index: 0,
          item: { ...item, status: 'in_progress', content: [] } },
        { type: 'response.output_text.delta', item_id: 'msg_1', output_index: 0,
          content_index: 0, delta: REPLY },
        { type: 'response.output_item.done', output_index: 0, item },
        { type: 'response.completed',
          response: { id: 'resp_1', status: 'completed', output: [item], usage } },
      ];
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      res.end(events.map((e) => `event: ${e.type}\ndata: ${JSON.stringify(e)}\n\n`).join(''));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A word for a POSIX shell, in single quotes.
const quote = (word) => `'${String(word).replace(/'/g, `'\\''`)}'`;

// Runs a program to its end without blocking the stand-in model (which this process serves).
function run(program, args, options) {
  return new Promise((resolve) => {
    const p = child.spawn(program, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => p.kill('SIGKILL'), options.timeoutMs || 120000);
    p.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, out, err });
    });
  });
}

const tmuxSocket = path.join(scratch, 'tmux.sock');
const tmux = (...args) => child.execFileSync('tmux', ['-S', tmuxSocket, ...args], { encoding: 'utf8' });

// Starts codex with args in a tmux window of 160 columns and rows rows, in folder, and returns
// what the window (with what scrolled off it) shows once ready(screen) holds or after timeoutMs.
// Codex redraws the earlier turns of a resumed session in place of what it shows first, so
// what scrolls off the window is not all kept: a window tall enough for them shows them all.
async function screenOf(name, env, folder, args, ready, rows = 50, timeoutMs = 40000) {
  const command = ['env', '-i', ...Object.entries(env).map(([k, v]) => `${k}=${v}`), codex, ...args]
    .map(quote)
    .join(' ');
  tmux('new-session', '-d', '-s', name, '-x', '160', '-y', String(rows), '-c', folder, `${command}; sleep 600`);
  let screen = '';
  const start = Date.now();
  try {
    for (;;) {
      await sleep(500);
      screen = tmux('capture-pane', '-t', name, '-p', '-S', '-3000');
      if (ready(screen)) {
        // What comes in just after the ready mark (the rest of a list) has a moment to arrive.
        await sleep(1500);
        screen = tmux('capture-pane', '-t', name, '-p', '-S', '-3000');
        break;
      }
      if (Date.now() - start > timeoutMs) break;
    }
  } finally {
    try {
      tmux('kill-session', '-t', name);
    } catch (e) {
      // Already gone: the command ended and its window with it.
    }
  }
  return screen.split('\n').filter((line) => line.trim() !== '').join('\n') + '\n';
}

// The sources made here: a Claude Code session and a Grok session of a few turns, a tool call
// and its result among them, with quotes and text beyond ASCII.
function makeSources() {
  const made = [];
  const claudeCwd = path.join(scratch, 'work', 'claude project');
  const claudeFile = path.join(scratch, 'sources', 'claude', 'c0ffee00-1111-4222-8333-444455556666.jsonl');
  const lines = [
    { type: 'user', message: { role: 'user', content: 'List the files of this project, please.' } },
    { type: 'assistant', message: { role: 'assistant', content: [
      { type: 'text', text: 'Listing them now.' },
      { type: 'tool_use', id: 'tool-1', name: 'Bash', input: { command: 'ls' } }] } },
    { type: 'user', message: { role: 'user', content: [
      { type: 'tool_result', tool_use_id: 'tool-1', content: 'notes.txt\nmain.py' }] } },
    { type: 'assistant', message: { role: 'assistant', content: [
      { type: 'text', text: 'Two files: notes.txt and main.py.' }] } },
    { type: 'user', message: { role: 'user', content: 'Now say "done" with an accent: café.' } },
    { type: 'assistant', message: { role: 'assistant', content: [
      { type: 'text', text: 'Done — "done", café ✓' }] } },
  ].map((line, i) => JSON.stringify({
    ...line, sessionId: 'c0ffee00-1111-4222-8333-444455556666', cwd: claudeCwd,
    timestamp: `2027-01-04T10:00:0${i}.000Z`, uuid: `u${i}`,
  }));
  fs.mkdirSync(path.dirname(claudeFile), { recursive: true });
  fs.mkdirSync(claudeCwd, { recursive: true });
  fs.writeFileSync(claudeFile, lines.join('\n') + '\n');
  made.push({ label: 'claude-made', file: claudeFile });

  const grokCwd = path.join(scratch, 'work', 'grok-project');
  const grokFolder = path.join(scratch, 'sources', 'grok', 'g0000000-aaaa-4bbb-8ccc-dddddddddddd');
  const records = [
    { type: 'system', content: 'You are Grok.' },
    { type: 'user', content: [{ type: 'text', text: 'Which tests fail?' }] },
    { type: 'assistant', content: 'Running them.',
      tool_calls: [{ id: 'call-1', name: 'bash', arguments: '{"command":"npm test"}' }] },
    { type: 'tool_result', tool_call_id: 'call-1', content: '3 passed, 1 failed: parse' },
    { type: 'assistant', content: 'One fails: parse.' },
    { type: 'user', content: [{ type: 'text', text: 'Fix "parse", then stop. Ünïcode too.' }] },
    { type: 'assistant', content: 'Fixed — all 4 pass.' },
  ];
  fs.mkdirSync(grokFolder, { recursive: true });
  fs.mkdirSync(grokCwd, { recursive: true });
  fs.writeFileSync(path.join(grokFolder, 'chat_history.jsonl'),
    records.map((r) => JSON.stringify(r)).join('\n') + '\n');
  fs.writeFileSync(path.join(grokFolder, 'summary.json'),
    JSON.stringify({ info: { cwd: grokCwd, id: path.basename(grokFolder) } }));
  made.push({ label: 'grok-made', file: path.join(grokFolder, 'chat_history.jsonl') });
  return made;
}

// The messages of a rollout as its response items hold them.
function messagesOf(rollout) {
  const lines = fs.readFileSync(rollout, 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
  const messages = lines
    .filter((l) => l.type === 'response_item' && l.payload.type === 'message')
    .map((l) => ({ role: l.payload.role, text: l.payload.content.map((c) => c.text).join('') }));
  return { cwd: lines[0].payload.cwd, messages };
}

// The first line of a text as a screen would show its start: up to its first tab, 50 characters.
const headOf = (text) => text.split('\n').find((l) => l.trim() !== '').split('\t')[0].trim().slice(0, 50);

async function checkPort(source, port) {
  const dir = path.join(scratch, source.label);
  const home = path.join(dir, 'home');
  fs.mkdirSync(path.join(dir, 'tmp'), { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  const converted = await run(driftbox, [source.file, 'codex'], { env: { ...process.env, HOME: home } });
  const printed = converted.out.split('\n');
  if (converted.status !== 0 || !printed[1] || !printed[1].startsWith('resume with:  codex resume ')) {
    check(false, `${source.label}: driftbox ported ${source.file}`, converted.err.trim() || converted.out);
    return;
  }
  const rollout = printed[0];
  const id = printed[1].slice('resume with:  codex resume '.length);
  const { cwd, messages } = messagesOf(rollout);
  const sourceTool = source.label.split('-')[0];
  if (!fs.existsSync(cwd)) {
    fs.mkdirSync(cwd, { recursive: true });
    console.log(`note: made the session's folder ${cwd}`);
  }
  const env = {
    PATH: process.env.PATH, TERM: 'xterm-256color', LANG: 'C.UTF-8', HOME: home,
    TMPDIR: path.join(dir, 'tmp'), CODEX_API_KEY: 'stand-in',
  };
  const provider = [
    '-c', 'model_provider=standin',
    '-c', `model_providers.standin={name="standin",base_url="http://127.0.0.1:${port}/v1",` +
      'wire_api="responses",env_key="CODEX_API_KEY"}',
  ];
  const listed = (screen) => screen.split('\n').some((l) => l.includes(NOTICE) && l.includes(sourceTool));
  const pickerReady = (screen) => listed(screen) || /No sessions/.test(screen);

  const picker = await screenOf('picker', env, cwd, ['resume', ...provider], pickerReady);
  fs.writeFileSync(path.join(dir, 'picker.txt'), picker);
  check(listed(picker), `${source.label}: the picker in ${cwd} lists the port`, `screen:\n${picker}`);

  const elsewhere = path.join(dir, 'tmp');
  const pickerAll = await screenOf('picker-all', env, elsewhere, ['resume', '--all', ...provider], pickerReady);
  fs.writeFileSync(path.join(dir, 'picker-all.txt'), pickerAll);
  check(listed(pickerAll), `${source.label}: codex resume --all elsewhere lists the port`, `screen:\n${pickerAll}`);

  // Typed texts and the last answer: Codex folds an answer followed by another one behind
  // "previous messages", and a tool result's first line is only its marker.
  const shown = messages
    .filter((m, i) => (m.role === 'user' && !m.text.startsWith('[tool result]')) || i === messages.length - 1)
    .map((m) => headOf(m.text));
  const lastShown = (screen) => screen.includes(shown[shown.length - 1]);
  const rows = Math.max(50, 10 + messages.reduce((n, m) => n + 2 + m.text.split('\n').length, 0));
  const screen = await screenOf('resumed', env, cwd, ['resume', id, ...provider], lastShown, rows);
  fs.writeFileSync(path.join(dir, 'screen.txt'), screen);
  const missing = shown.filter((head) => !screen.includes(head));
  check(missing.length === 0, `${source.label}: codex resume ${id} shows the ${shown.length} typed texts and the last answer`,
    `not on screen: ${JSON.stringify(missing)}\nscreen:\n${screen}`);

  const probe = `probe-${source.label}-${Date.now()}`;
  const asked = await run(codex, ['exec', '--skip-git-repo-check', 'resume', id, probe, ...provider],
    { cwd, env: { ...env, TERM: 'dumb' } });
  const request = requests.find((r) => r.method === 'POST' && r.body.includes(probe));
  if (asked.status !== 0 || request === undefined) {
    check(false, `${source.label}: codex exec resume ${id} asked the model`,
      `status ${asked.status}: ${(asked.err || asked.out).trim().split('\n').slice(-3).join(' | ')}`);
    return;
  }
  const input = JSON.parse(request.body).input.filter((item) => item.type === 'message');
  fs.writeFileSync(path.join(dir, 'request.json'), JSON.stringify(input, null, 1) + '\n');
  const sent = input.map((item) => `${item.role}\n${item.content.map((c) => c.text || '').join('')}`);
  // A conversation may say the same thing twice (a scripted reply, a repeated "ok"): each text
  // must reach the model as often as the port holds it, no more and no less.
  const key = (m) => `${m.role}\n${m.text}`;
  const wrong = messages
    .map((m) => ({ m, held: messages.filter((o) => key(o) === key(m)).length, got: sent.filter((s) => s === key(m)).length }))
    .filter(({ held, got }) => held !== got)
    .map(({ m, held, got }) => `${got}x (held ${held}x) ${m.role}: ${headOf(m.text)}`);
  const probeAt = sent.findIndex((s) => s === `user\n${probe}`);
  const lastAt = sent.findLastIndex((s) => s === key(messages[messages.length - 1]));
  check(wrong.length === 0 && probeAt > lastAt,
    `${source.label}: the model is sent each of the ${messages.length} messages as often as the port holds it, then the probe`,
    wrong.length ? wrong.join('; ') : 'the probe does not follow the conversation');
}

async function main() {
  fs.mkdirSync(scratch, { recursive: true });
  const server = await serveModel();
  const port = server.address().port;
  const version = await run(codex, ['--version'], { env: process.env });
  console.log(`using ${version.out.trim().split('\n').pop()}`);
  // One tmux server for the whole run, kept up by a window of its own: a server that ends with
  // its last window may still be going away when the next run starts one.
  tmux('new-session', '-d', '-s', 'keep', 'sleep 3600');
  const sources = makeSources();
  extraSessions.forEach((file, i) => {
    const kind = /\.claude\//.test(file) ? 'claude' : /\.grok\//.test(file) ? 'grok' : 'session';
    sources.push({ label: `${kind}-given${i + 1}`, file: path.resolve(file) });
  });
  for (const source of sources) await checkPort(source, port);
  server.close();
  tmux('kill-server');
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
