// An operations plug-in for the demo, built with componentize-js. It claims files with the extension
// "ops", one operation a line: "<id> <METHOD> <path> <description...>", with "{name}" placeholders in
// the path. Prepare fills the placeholders from parameters.request.path and keeps request.query,
// request.headers and request.body; invoke sends the request to the server under test through the
// host and answers {statusCode, body} (the body parsed as JSON when it is JSON); validate compares
// every value under expected.response with the answer and reports each difference by its path.
import { executeRequest } from 'tamso:plugins/http';

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const text = (value) => ({ encoding: undefined, data: encoder.encode(value) });
const untext = (value) => decoder.decode(value.data);

// ---- value trees: a root and its descendants in pre-order, containers naming children by index

function toTree(value) {
  const nodes = [];
  const encode = (v, into) => {
    if (v === null || v === undefined) return { tag: 'null' };
    if (typeof v === 'string') return { tag: 'str', val: text(v) };
    if (typeof v === 'boolean') return { tag: 'boolean', val: v };
    if (typeof v === 'bigint') return v < 0n ? { tag: 'int', val: v } : { tag: 'uint', val: v };
    if (typeof v === 'number') {
      if (Number.isInteger(v)) return v < 0 ? { tag: 'int', val: BigInt(v) } : { tag: 'uint', val: BigInt(v) };
      return { tag: 'double', val: v };
    }
    if (v instanceof Uint8Array) return { tag: 'bytes', val: v };
    const child = (c) => {
      const index = into.length;
      into.push(null);
      into[index] = encode(c, into);
      return index;
    };
    if (Array.isArray(v)) return { tag: 'list', val: v.map(child) };
    return { tag: 'map', val: Object.entries(v).map(([k, c]) => [text(k), child(c)]) };
  };
  const root = encode(value, nodes);
  const container = root.tag === 'list' || root.tag === 'map';
  return { value: root, nodes: container ? nodes : undefined };
}

function fromTree(tree) {
  const nodes = tree.nodes || [];
  const decode = (inner) => {
    switch (inner.tag) {
      case 'null': return null;
      case 'str': return untext(inner.val);
      case 'int': case 'uint': return Number(inner.val);
      case 'double': case 'boolean': return inner.val;
      case 'bytes': return new Uint8Array(inner.val);
      case 'error': return { error: untext(inner.val) };
      case 'list': return Array.from(inner.val, (i) => decode(nodes[i]));
      case 'map': return Object.fromEntries(Array.from(inner.val, ([k, i]) => [untext(k), decode(nodes[i])]));
      default: return null;
    }
  };
  return decode(tree.value);
}

const completed = (value) => ({ tag: 'completed', val: { tag: 'ok', val: [toTree(value)] } });
const failed = (value) => ({ tag: 'completed', val: { tag: 'err', val: toTree(value) } });

// ---- the plug-in

const operationsBySource = new Map();

export const pluginManifest = {
  getManifest() {
    return {
      name: text('demo-ops'),
      version: text('0.1.0'),
      description: text('Operations read from .ops files, sent over HTTP'),
      interfaceVersion: 1,
      capabilities: [{ key: text('demo-ops'), capability: 2, metadata: [] }],
      events: [],
    };
  },
};

export const fileLoader = {
  canLoadFile(name, extension, head) {
    return untext(extension) === 'ops';
  },
  canLoadContents(contentType, contents) {
    return false;
  },
};

function parseOperations(contents) {
  const operations = new Map();
  for (const line of contents.split('\n')) {
    const words = line.trim().split(/\s+/);
    if (words.length < 3 || words[0].startsWith('#')) continue;
    operations.set(words[0], { method: words[1], path: words[2], description: words.slice(3).join(' ') });
  }
  return operations;
}

function operation(source, id) {
  const found = operationsBySource.get(source)?.get(id);
  if (!found) throw new Error(`Unknown operation '${id}' in source '${source}'`);
  return found;
}

function compare(expected, actual, path, failures) {
  if (expected !== null && typeof expected === 'object' && !Array.isArray(expected)) {
    for (const [key, value] of Object.entries(expected)) {
      const inner = actual !== null && typeof actual === 'object' ? actual[key] : undefined;
      compare(value, inner, path ? `${path}.${key}` : key, failures);
    }
    return;
  }
  const want = JSON.stringify(expected);
  const got = actual === undefined ? 'nothing' : JSON.stringify(actual);
  if (want !== got) failures[path] = `expected ${want}, got ${got}`;
}

export const operations = {
  loadFile(file, name) {
    const contents = file.readAllString();
    const parsed = parseOperations(contents);
    operationsBySource.set(name ?? '', parsed);
    return {
      typeDescription: 'Demo Operations',
      operations: Array.from(parsed, ([id, op]) => ({ id, description: op.description, metadata: [] })),
    };
  },

  prepareOperation(source, operationId, parameters) {
    let op;
    try {
      op = operation(source, operationId);
    } catch (error) {
      return failed(String(error.message));
    }
    const request = fromTree(parameters)?.request ?? {};
    let path = op.path;
    for (const [name, value] of Object.entries(request.path ?? {})) path = path.replace(`{${name}}`, String(value));
    const prepared = { method: op.method, path };
    if (request.query) prepared.query = request.query;
    if (request.headers) prepared.headers = request.headers;
    if (request.body !== undefined) {
      prepared.body = typeof request.body === 'string' ? request.body : JSON.stringify(request.body);
      prepared.headers = { 'content-type': 'application/json', ...(prepared.headers ?? {}) };
    }
    return completed(prepared);
  },

  invokeOperation(source, operationId, serverUrl, prepared) {
    const request = { ...fromTree(prepared), 'base-uri': serverUrl };
    let response;
    try {
      response = fromTree(executeRequest(toTree(request)));
    } catch (error) {
      const reason = error.payload ? untext(error.payload) : String(error);
      return failed(`The request to ${serverUrl} failed: ${reason}`);
    }
    const bytes = response.body instanceof Uint8Array ? response.body : new Uint8Array();
    const bodyText = decoder.decode(bytes);
    let body = bodyText;
    try {
      body = JSON.parse(bodyText);
    } catch (_) {
      // not JSON: the text as it is
    }
    return completed({ statusCode: response.status_code, body });
  },

  validateOperation(source, operationId, expected, actual) {
    const failures = {};
    compare(fromTree(expected)?.response ?? {}, fromTree(actual), '', failures);
    return Object.keys(failures).length === 0 ? completed(null) : failed(failures);
  },
};
