// The JSON API of tesselo serve, as the pages use it: every change carries the token in a
// header, every failure becomes an Error whose message is tesselo's own words.
const token = document.querySelector('meta[name="tesselo-token"]').content;

export class ApiError extends Error {
  constructor(message, httpStatus) {
    super(message);
    this.httpStatus = httpStatus;
  }
  // The camera is away (no camera found, the link failed): worth trying again later.
  get cameraAway() {
    return this.httpStatus === 502 || this.httpStatus === 503;
  }
}

async function answer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) {
    const meaning = body && body.error ? body.error.meaning : `the server answered ${response.status}`;
    throw new ApiError(meaning, response.status);
  }
  return body;
}

export function url(path, params = {}) {
  const query = new URLSearchParams(params).toString();
  return query ? `${path}?${query}` : path;
}

export async function get(path, params) {
  let response;
  try {
    response = await fetch(url(path, params), { credentials: 'same-origin' });
  } catch {
    throw new ApiError('the server is not answering (is tesselo serve still running?)', 0);
  }
  return answer(response);
}

export async function post(path, body = {}) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Tesselo-Token': token },
      body: JSON.stringify(body),
    });
  } catch {
    throw new ApiError('the server is not answering (is tesselo serve still running?)', 0);
  }
  return answer(response);
}

// Sends one file's bytes; `progress(sent, total)` follows the upload.
export function upload(folder, file, progress) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('POST', url('/api/upload', { folder, name: file.name }));
    request.setRequestHeader('X-Tesselo-Token', token);
    request.setRequestHeader('Content-Type', 'application/octet-stream');
    request.upload.onprogress = (event) => progress(event.loaded, event.total || file.size);
    request.onerror = () => reject(new ApiError('the upload was cut off', 0));
    request.onload = () => {
      let body = null;
      try {
        body = JSON.parse(request.responseText);
      } catch {
        body = null;
      }
      if (request.status === 200) {
        resolve(body);
      } else {
        const meaning = body && body.error ? body.error.meaning : `the server answered ${request.status}`;
        reject(new ApiError(meaning, request.status));
      }
    };
    request.send(file);
  });
}

// The queue and the running transfer, as the server reports them.
export function watch(onState, onLost) {
  const events = new EventSource('/api/events');
  events.onmessage = (event) => onState(JSON.parse(event.data));
  events.onerror = () => onLost();
  return events;
}
