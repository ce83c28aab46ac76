// The pages of tesselo serve: the gallery, a file's page and the camera panel, drawn from the
// JSON API only. Hash addresses (#/, #/file/REF, #/camera) keep every view linkable.
import * as api from './api.js';
import * as format from './format.js';
import { cameraView } from './camera.js';

const view = document.getElementById('view');
const statusLine = document.getElementById('status');
const state = {
  entries: [], folder: '', sort: 'name', selected: new Set(), retry: null, pending: 0, away: false,
};

export function say(text, isError = false) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', isError);
}

export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (value === true) node.setAttribute(key, '');
    else if (value !== false && value !== null && value !== undefined) node.setAttribute(key, value);
  }
  node.append(...children.filter((child) => child !== null && child !== undefined));
  return node;
}

// Runs `work`, saying what went wrong in words; a camera that went away is tried again.
export async function attempt(what, work) {
  state.pending += 1;
  try {
    const result = await work();
    if (state.away) {
      state.away = false;
      say('The camera is back.');
    }
    return result;
  } catch (error) {
    say(`${what}: ${error.message}${error.cameraAway ? ' (trying again)' : ''}`, true);
    state.away = state.away || error.cameraAway;
    if (error.cameraAway && !state.retry) {
      state.retry = setTimeout(() => { state.retry = null; route(); }, 3000);
    }
    return undefined;
  } finally {
    state.pending -= 1;
  }
}

function files() {
  return state.entries.filter((e) => e.type === 'file' && format.folderOf(e.name) === state.folder);
}

function subfolders() {
  return state.entries.filter((e) => e.type === 'folder' && e.name !== state.folder &&
    format.folderOf(e.name) === state.folder);
}

function sorted(list) {
  const key = state.sort === 'date' ? (e) => e.date || '' : (e) => e.name;
  return [...list].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

function card(entry) {
  const name = format.nameOf(entry.name);
  const box = element('input', {
    type: 'checkbox', 'aria-label': `Select ${name}`, checked: state.selected.has(entry.name),
    onchange: (event) => { event.target.checked ? state.selected.add(entry.name) : state.selected.delete(entry.name); },
  });
  const picture = element('img', {
    src: api.url('/api/thumbnail', { file: entry.name }), loading: 'lazy', width: 80, height: 60,
    alt: `Thumbnail of ${name}`, class: 'thumbnail',
  });
  const link = element('a', { href: `#/file/${encodeURIComponent(entry.name)}`, class: 'file-link' },
    picture, element('span', { class: 'name' }, name));
  return element('li', { class: 'card', 'data-name': entry.name }, box, link,
    entry.new ? element('span', { class: 'new', 'aria-label': 'new' }, 'new') : null,
    element('span', { class: 'meta' }, `${format.date(entry.date)} · ${format.bytes(entry.size)}`));
}

function folderCard(entry) {
  const name = entry.name.slice(state.folder.length);
  const count = state.entries.filter((e) => e.type === 'file' && e.name.startsWith(entry.name)).length;
  return element('li', { class: 'card folder', 'data-name': entry.name },
    element('input', {
      type: 'checkbox', 'aria-label': `Select folder ${name}`,
      onchange: (event) => { event.target.checked ? state.selected.add(entry.name) : state.selected.delete(entry.name); },
    }),
    element('a', { href: `#/folder/${encodeURIComponent(entry.name)}`, class: 'folder-link' }, `📁 ${name}`),
    element('span', { class: 'meta' }, `${count} file${count === 1 ? '' : 's'}`));
}

function describeErase(names) {
  return names.map((name) => {
    if (!name.endsWith('/')) return format.nameOf(name);
    const count = state.entries.filter((e) => e.type === 'file' && e.name.startsWith(name)).length;
    return `the folder ${name} with ${count} file${count === 1 ? '' : 's'} in it`;
  }).join(', ');
}

async function erase() {
  const names = [...state.selected];
  if (names.length === 0) return say('Select what to erase first.');
  if (!window.confirm(`Erase ${describeErase(names)}? This cannot be undone.`)) return;
  const done = await attempt('Erase', () => api.post('/api/erase', { files: names }));
  if (done) {
    state.selected.clear();
    say(`Erased ${done.erased.length} item${done.erased.length === 1 ? '' : 's'}.`);
    await loadGallery();
  }
}

function download() {
  const names = [...state.selected].filter((name) => !name.endsWith('/'));
  if (names.length === 0) return say('Select files to download first.');
  for (const name of names) {
    const link = element('a', { href: api.url('/api/download', { file: name }), download: format.nameOf(name) });
    document.body.append(link);
    link.click();
    link.remove();
  }
  return undefined;
}

async function uploadFiles(list) {
  const chosen = [...list];
  if (chosen.length === 0) return;
  const total = chosen.reduce((sum, file) => sum + file.size, 0) || 1;
  const overall = element('progress', { max: total, value: 0, id: 'upload-overall', 'aria-label': 'All uploads' });
  const rows = element('ul', { class: 'uploads' });
  document.getElementById('upload-progress').replaceChildren(overall, rows);
  let finished = 0;
  for (const file of chosen) {
    const bar = element('progress', { max: file.size || 1, value: 0, 'aria-label': `Upload of ${file.name}` });
    rows.append(element('li', {}, `${file.name} `, bar));
    const done = await attempt(`Upload ${file.name}`, () => api.upload(state.folder, file, (sent) => {
      bar.value = sent;
      overall.value = finished + sent;
    }));
    finished += file.size;
    overall.value = finished;
    if (done) say(`Uploaded ${file.name} as ${done.file}.`);
  }
  await loadGallery();
}

async function makeFolder(form) {
  const name = form.elements.folderName.value.trim().toUpperCase();
  if (!name) return;
  const done = await attempt('New folder', () => api.post('/api/mkdir', { folder: `${state.folder}${name}/` }));
  if (done) {
    say(`Created ${done.created}.`);
    await loadGallery();
  }
}

async function capture(form) {
  const type = form.elements.captureType.value;
  const count = Number(form.elements.captureCount.value) || 1;
  const interval = Number(form.elements.captureInterval.value) || 0;
  say('Taking the picture…');
  const done = await attempt('Capture', () => api.post('/api/capture', { type, count, interval }));
  if (!done) return;
  await loadGallery(done.new);
  say(done.new.length ? `New: ${done.new.map(format.nameOf).join(', ')}.` : 'Captured; no new file yet.');
  if (type === 'tlap' && count > 1) {
    // The later pictures of a time-lapse come as the camera's clock reaches them.
    let rounds = 0;
    const timer = setInterval(async () => {
      rounds += 1;
      if (rounds > Math.min(60, count * Math.max(interval, 1))) clearInterval(timer);
      if (location.hash === '' || location.hash === '#/' || location.hash.startsWith('#/folder/')) await loadGallery();
    }, 2000);
  }
}

async function stopCapture() {
  const done = await attempt('Stop time-lapse', () => api.post('/api/capture', { stop: true }));
  if (done) say('Time-lapse stopped.');
}

function toolbar() {
  const folders = state.entries.filter((e) => e.type === 'folder').map((e) => e.name);
  const drop = element('div', { class: 'drop', id: 'drop', tabindex: 0 },
    'Drop files here to upload them into this folder, or ',
    element('label', { for: 'upload-input', class: 'button' }, 'choose files'),
    element('input', { type: 'file', id: 'upload-input', multiple: true, class: 'visually-hidden',
      onchange: (event) => uploadFiles(event.target.files) }));
  drop.addEventListener('keydown', (event) => {
    if (event.target === drop && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      document.getElementById('upload-input').click();
    }
  });
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => { event.preventDefault(); drop.classList.remove('over'); uploadFiles(event.dataTransfer.files); });
  return element('section', { class: 'toolbar', 'aria-label': 'Folder and actions' },
    element('label', {}, 'Folder ', element('select', { id: 'folder',
      onchange: (event) => { location.hash = `#/folder/${encodeURIComponent(event.target.value)}`; } },
      ...['1:', ...folders].map((f) => element('option', { value: f, selected: f === state.folder }, f)))),
    element('label', {}, 'Sort by ', element('select', { id: 'sort',
      onchange: (event) => { state.sort = event.target.value; drawGallery(); } },
      element('option', { value: 'name', selected: state.sort === 'name' }, 'name'),
      element('option', { value: 'date', selected: state.sort === 'date' }, 'date'))),
    element('button', { type: 'button', id: 'select-all', onclick: () => { files().forEach((e) => state.selected.add(e.name)); drawGallery(); } }, 'Select all'),
    element('button', { type: 'button', id: 'download', onclick: download }, 'Download selected'),
    element('button', { type: 'button', id: 'erase', onclick: erase }, 'Erase selected…'),
    element('form', { id: 'mkdir-form', onsubmit: (event) => { event.preventDefault(); makeFolder(event.target); } },
      element('label', {}, 'New folder ', element('input', { name: 'folderName', maxlength: 8, size: 8, pattern: '[A-Za-z0-9_-]+' })),
      element('button', { type: 'submit' }, 'Create')),
    element('form', { id: 'capture-form', onsubmit: (event) => { event.preventDefault(); capture(event.target); } },
      element('label', {}, 'Capture ', element('select', { name: 'captureType' },
        element('option', { value: 'stil' }, 'still'), element('option', { value: 'tlap' }, 'time-lapse'))),
      element('label', {}, ' count ', element('input', { name: 'captureCount', type: 'number', min: 1, max: 255, value: 3, size: 3 })),
      element('label', {}, ' every ', element('input', { name: 'captureInterval', type: 'number', min: 0, max: 65535, value: 10, size: 5 }), ' s'),
      element('button', { type: 'submit', id: 'capture' }, 'Take picture'),
      element('button', { type: 'button', id: 'stop-capture', onclick: stopCapture }, 'Stop time-lapse')),
    drop, element('div', { id: 'upload-progress' }));
}

function drawGallery(fresh = []) {
  const grid = element('ul', { class: 'grid', id: 'gallery', 'aria-label': `Files in ${state.folder}` },
    ...sorted(subfolders()).map(folderCard), ...sorted(files()).map(card));
  for (const name of fresh) grid.querySelector(`[data-name="${CSS.escape(name)}"]`)?.classList.add('fresh');
  view.replaceChildren(element('h2', {}, `Pictures in ${state.folder}`), toolbar(), grid);
}

async function loadGallery(fresh = []) {
  const listing = await attempt('Listing', () => api.get('/api/files'));
  if (!listing) return;
  state.entries = listing.entries;
  if (!state.folder) {
    const first = state.entries.find((e) => e.type === 'file');
    state.folder = first ? format.folderOf(first.name) : '1:';
  }
  drawGallery(fresh);
}

async function fileView(ref) {
  if (state.entries.length === 0) {
    const listing = await attempt('Listing', () => api.get('/api/files'));
    if (listing) state.entries = listing.entries;
  }
  const entry = state.entries.find((e) => e.name === ref) || { name: ref };
  const name = format.nameOf(ref);
  const [tags, features] = await Promise.all([
    attempt('Tags', () => api.get('/api/tags', { file: ref })),
    attempt('Features', () => api.get('/api/features')),
  ]);
  const choices = {};
  for (const f of (features && features.features) || []) if (f.choices) choices[f.code] = f.choices;
  const picture = entry.compression === 'JPEG' || entry.compression === 'bkst';
  const rows = [['Name', ref], ['Size', entry.size !== undefined ? format.bytes(entry.size) : ''],
    ['Date', format.date(entry.date)], ['Picture', entry.width ? `${entry.width} × ${entry.height}, ${entry.depth} bits` : '']];
  const decoded = ((tags && tags.tags) || []).map((t) => format.tag(t, choices));
  view.replaceChildren(
    element('p', {}, element('a', { href: `#/folder/${encodeURIComponent(format.folderOf(ref))}` }, '← Back to the pictures')),
    element('h2', {}, name),
    picture ? element('img', { src: api.url('/api/screennail', { file: ref }), alt: `Preview of ${name}`, class: 'screennail', id: 'screennail' }) : null,
    entry.audio || entry.compression === 'WAVE'
      ? element('p', {}, element('audio', { controls: true, id: 'audio', 'aria-label': `Audio of ${name}`,
        src: api.url(entry.compression === 'WAVE' ? '/api/download' : '/api/audio', { file: ref }) }))
      : null,
    element('p', {}, element('a', { href: api.url('/api/download', { file: ref }), download: name, class: 'button', id: 'download-file' }, `Download ${name}`)),
    element('table', { class: 'info' }, element('caption', {}, 'Information'),
      ...rows.map(([k, v]) => element('tr', {}, element('th', { scope: 'row' }, k), element('td', {}, v)))),
    element('table', { class: 'info', id: 'tags' }, element('caption', {}, 'Tags'),
      ...decoded.map((t) => element('tr', {}, element('th', { scope: 'row' }, t.name), element('td', {}, t.text)))));
}

export async function route() {
  const hash = decodeURIComponent(location.hash.slice(1));
  if (hash.startsWith('/file/')) return fileView(hash.slice(6));
  if (hash === '/camera') return cameraView(view);
  if (hash.startsWith('/folder/')) state.folder = hash.slice(8);
  return loadGallery();
}

function showTransfer(queueState) {
  const box = document.getElementById('transfer');
  const progress = queueState.progress;
  box.hidden = !progress;
  if (progress) {
    document.getElementById('transfer-text').textContent = progress.text;
    const bar = document.getElementById('transfer-bar');
    bar.max = progress.total || 1;
    bar.value = progress.done;
  }
  if (state.pending > 0 && queueState.waiting > 0 && queueState.running) {
    say(`Queued behind: ${queueState.running} (${queueState.waiting} waiting)`);
  }
}

document.getElementById('cancel').addEventListener('click', () => attempt('Cancel', () => api.post('/api/cancel')));
api.watch(showTransfer, () => say('The server is not answering (is tesselo serve still running?)', true));
api.get('/api/server').then((server) => {
  if (server.store) {
    const note = document.getElementById('store-note');
    note.textContent = `The camera holds a copy of ${server.store} in memory for this run: erases and uploads never touch the folder.`;
    note.hidden = false;
  }
}).catch(() => {});
window.addEventListener('hashchange', route);
route();
