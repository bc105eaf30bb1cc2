// The page's lint rules, for Node code.
import page from '../../web/eslint.config.js';

const NODE_GLOBALS = ['Buffer', 'URL', 'console', 'process', 'clearTimeout', 'setImmediate', 'setTimeout'];

export default [
  ...page,
  { languageOptions: { globals: Object.fromEntries(NODE_GLOBALS.map((name) => [name, 'readonly'])) } },
];
