// Requests to a running stand-in, for the verbs that talk to it.
import http from 'node:http';

export function request(port, method, where, { token, body } = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
    const headers = { Connection: 'close' };
    if (token !== undefined) headers['x-quorvex-token'] = token;
    if (data) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': data.length });
    const outgoing = http.request({ host: '127.0.0.1', port, method, path: where, headers, timeout: 4000 }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        try {
          resolve({ status: response.statusCode, headers: response.headers, body: JSON.parse(text) });
        } catch {
          reject(new Error(`answer to ${where} is not JSON: ${text.slice(0, 200)}`));
        }
      });
    });
    outgoing.on('timeout', () => outgoing.destroy(new Error(`no answer to ${where} within 4 s`)));
    outgoing.on('error', reject);
    outgoing.end(data);
  });
}

export async function authorizedPost(port, where, body) {
  const { body: tokenAnswer } = await request(port, 'GET', '/auth-token');
  return request(port, 'POST', where, { token: tokenAnswer.token, body });
}
