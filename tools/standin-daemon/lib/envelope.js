// Reading the RpcEnvelope a caller posts to /rpc and building the answer.
import crypto from 'node:crypto';

export class EnvelopeError extends Error {}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function readEnvelope(bodyText) {
  let value;
  try {
    value = JSON.parse(bodyText);
  } catch (error) {
    throw new EnvelopeError(`RPC body is not JSON: ${error.message}`);
  }
  if (!isObject(value)) throw new EnvelopeError('RPC envelope must be a JSON object');
  if (value.version !== '1') throw new EnvelopeError('RPC envelope version must be the string "1"');
  if (typeof value.type !== 'string' || value.type === '') throw new EnvelopeError('RPC envelope has no message type');
  if (typeof value.placeId !== 'string') throw new EnvelopeError('RPC envelope has no placeId text');
  if (value.payload !== undefined && !isObject(value.payload)) {
    throw new EnvelopeError('RPC envelope payload must be an object');
  }
  return {
    type: value.type,
    placeId: value.placeId,
    requestId: typeof value.requestId === 'string' ? value.requestId : undefined,
    payload: value.payload ?? {},
  };
}

export function answer(request, payload, type = request?.type) {
  return {
    version: '1',
    type: type ?? 'error',
    requestId: request?.requestId ?? crypto.randomUUID(),
    placeId: request?.placeId ?? '__global__',
    payload,
  };
}

export function errorAnswer(request, message, code = 'bad_request') {
  return answer(request, { message, code }, 'error');
}
