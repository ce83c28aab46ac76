// How the pages show sizes, dates and the camera's tags.
export function bytes(count) {
  if (count >= 1024 * 1024) return `${(count / (1024 * 1024)).toFixed(1)} MiB`;
  if (count >= 1024) return `${(count / 1024).toFixed(1)} KiB`;
  return `${count} B`;
}

export function date(text) {
  return text ? text.replace('T', ' ') : '';
}

export function nameOf(ref) {
  return ref.slice(Math.max(ref.lastIndexOf('/'), ref.indexOf(':')) + 1);
}

// The folder a reference lies in, with its "/": "1:DCIM/100LUMNO/".
export function folderOf(ref) {
  const cut = ref.endsWith('/') ? ref.slice(0, -1).lastIndexOf('/') : ref.lastIndexOf('/');
  return cut < 0 ? ref.slice(0, ref.indexOf(':') + 1) : ref.slice(0, cut + 1);
}

function bcd(value) {
  return (value >> 4) * 10 + (value & 15);
}

function two(value) {
  return String(value).padStart(2, '0');
}

function fourCc(number) {
  const word = number >>> 0;
  return [24, 16, 8, 0].map((shift) => String.fromCharCode((word >>> shift) & 255)).join('');
}

const tagNames = {
  imcn: 'Compression', imwd: 'Width', imht: 'Height', impn: 'Colour',
  date: 'Date', time: 'Time', sdss: 'Audio note',
};

// A tag as a person reads it: dates and times from their BCD digits, codes as their four
// characters, a feature's choices by name (`choices` maps a code to [{name, value}]).
export function tag(entry, choices) {
  const value = entry.value;
  const name = tagNames[entry.code] || entry.code;
  if (typeof value !== 'number') return { name, text: String(value) };
  if (entry.code === 'date') {
    const year = bcd(value & 255);
    const full = year >= 70 ? 1900 + year : 2000 + year;
    return { name, text: `${full}-${two(bcd((value >> 16) & 255))}-${two(bcd((value >> 8) & 255))}` };
  }
  if (entry.code === 'time') {
    return { name, text: `${two(bcd((value >> 16) & 255))}:${two(bcd((value >> 8) & 255))}:${two(bcd(value & 255))}` };
  }
  if (entry.code === 'imcn') return { name, text: fourCc(value) };
  if (entry.code === 'impn' || entry.code === 'sdss') return { name, text: value ? 'yes' : 'no' };
  const choice = (choices[entry.code] || []).find((c) => c.value === value);
  return { name, text: choice ? choice.name : String(value) };
}
