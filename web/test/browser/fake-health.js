// A stand-in for the daemon's health endpoint on its fixed address, for the
// browser preview, which probes http://127.0.0.1:45678/health itself. The
// cross-origin header is switchable so both outcomes can be shown.
import { createServer } from 'node:http';

export const HEALTH_PORT = 45678;

export function startFakeHealth(health) {
  // cutBody: the answer's head arrives and its body breaks off.
  const settings = { allowCrossOrigin: true, cutBody: false, requests: 0 };
  const server = createServer((request, response) => {
    settings.requests += 1;
    const headers = { 'content-type': 'application/json' };
    if (settings.allowCrossOrigin) headers['access-control-allow-origin'] = '*';
    const body = JSON.stringify(health);
    if (request.url === '/health' && settings.cutBody) {
      response.writeHead(200, { ...headers, 'content-length': String(body.length + 100) });
      response.write(body.slice(0, 5), () => response.destroy());
    } else if (request.url === '/health') response.writeHead(200, headers).end(body);
    else response.writeHead(404, headers).end('{}');
  });
  return new Promise((resolve, reject) => {
    server.once('error', (error) => {
      reject(error.code === 'EADDRINUSE'
        ? new Error(`Port ${HEALTH_PORT} is taken (a daemon or another test is running): the browser preview tests need it free.`)
        : error);
    });
    server.listen(HEALTH_PORT, '127.0.0.1', () => {
      resolve({ settings, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
