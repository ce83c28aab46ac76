// The camera panel: identity, power, store and clock, and the features as controls made from
// their capabilities (a list as a menu, a range as a slider on its steps, a value as a field).
import * as api from './api.js';
import * as format from './format.js';
import { attempt, element, say } from './app.js';

function powerText(status) {
  const source = Math.abs(status.power) === 1 ? 'external power' : 'battery';
  return status.power < 0 ? `${source}, battery low` : source;
}

function facts(rows) {
  return element('dl', { class: 'facts' },
    ...rows.flatMap(([name, value]) => [element('dt', {}, name), element('dd', {}, String(value))]));
}

function now() {
  const t = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())}T${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`;
}

async function change(feature, value, container) {
  const done = await attempt(`Set ${feature.name}`, () => api.post('/api/feature', { code: feature.code, value: String(value) }));
  if (done) say(`${feature.name} set to ${value}.`);
  await drawFeatures(container);
}

function control(feature, container) {
  const id = `feature-${feature.code}`;
  const label = element('label', { for: id }, feature.name || feature.code);
  let input;
  if (feature.form === 'list') {
    input = element('select', { id, onchange: (event) => change(feature, event.target.value, container) },
      ...feature.choices.map((c) => element('option', { value: c.value, selected: c.value === feature.value }, c.name)));
  } else if (feature.form === 'range') {
    const shown = element('output', { for: id }, String(feature.value));
    input = element('input', { id, type: 'range', min: feature.minimum, max: feature.maximum,
      step: feature.step || 1, value: feature.value,
      oninput: (event) => { shown.textContent = event.target.value; },
      onchange: (event) => change(feature, event.target.value, container) });
    return element('div', { class: 'feature' }, label, input, shown);
  } else {
    input = element('input', { id, value: feature.value ?? '', size: 12,
      onchange: (event) => change(feature, event.target.value, container) });
  }
  return element('div', { class: 'feature' }, label, input);
}

async function restoreAll(features, container) {
  if (!window.confirm('Restore every feature to its default?')) return;
  for (const feature of features) {
    await attempt(`Restore ${feature.name}`, () => api.post('/api/restore', { code: feature.code }));
  }
  say('Defaults restored.');
  await drawFeatures(container);
}

async function drawFeatures(container) {
  const listing = await attempt('Features', () => api.get('/api/features'));
  if (!listing) return;
  // The link's own settings are the component's, not the camera's.
  const features = listing.features.filter((f) => f.form && !['baud', 'cmpt', 'cmpc'].includes(f.code) && f.value !== undefined);
  container.replaceChildren(...features.map((f) => control(f, container)),
    element('button', { type: 'button', id: 'restore-defaults', onclick: () => restoreAll(features, container) }, 'Restore defaults'));
}

export async function cameraView(view) {
  const info = await attempt('Camera', () => api.get('/api/camera'));
  if (!info) {
    view.replaceChildren(element('h2', {}, 'Camera'), element('p', {}, 'The camera is not answering; trying again.'));
    return;
  }
  const identity = info.specification;
  const status = info.status;
  const clock = element('span', { id: 'clock' }, format.date(info.clock));
  const features = element('form', { id: 'features', 'aria-label': 'Features', onsubmit: (e) => e.preventDefault() });
  view.replaceChildren(
    element('h2', {}, identity.camera_name || 'Camera'),
    facts([['Vendor', identity.vendor], ['Product', identity.product], ['Serial number', identity.serial_number],
      ['Firmware', identity.firmware_name], ['Power', powerText(status)],
      ['Free space', format.bytes(status.free_bytes)], ['Files', status.files],
      ['Store', status.store_full ? 'full' : 'room left'], ['Medium', status.medium_present ? 'present' : 'missing']]),
    element('p', {}, 'Clock: ', clock, ' ',
      element('button', { type: 'button', id: 'set-clock', onclick: async () => {
        const done = await attempt('Set the clock', () => api.post('/api/clock', { set: now() }));
        if (done) { clock.textContent = format.date(done.clock); say('Clock set to this computer\'s time.'); }
      } }, 'Set to this computer\'s time')),
    element('h3', {}, 'Features'), features);
  await drawFeatures(features);
}
