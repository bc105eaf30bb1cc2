// A loopback server for the real-HTTP transport's spec: the path picks the
// answer. Prints "PORT PID" once it listens.
import http from 'node:http';

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const reply = (status, text) => {
      response.writeHead(status, { 'Content-Length': Buffer.byteLength(text), Connection: 'close' });
      response.end(text);
    };
    const where = new URL(request.url, 'http://127.0.0.1').pathname;
    if (where === '/echo') reply(200, JSON.stringify({ method: request.method, url: request.url, body, type: request.headers['content-type'] ?? null }));
    else if (where === '/unauthorized') reply(401, '{"error":"unauthorized"}');
    else if (where === '/teapot') reply(418, 'no');
    else if (where === '/silent') return;
    else reply(404, '{}');
  });
});
server.listen(0, '127.0.0.1', () => console.log(`${server.address().port} ${process.pid}`));
