// Lint for the page, its tests and its benchmarks: ESLint's recommended
// rules and a few that hold the code's own habits.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none' }],
      'no-shadow': 'error',
      'no-param-reassign': 'error',
    },
  },
  // The page runs in the browser.
  { files: ['src/**/*.js'], languageOptions: { globals: globals.browser } },
  // Tests, benchmarks and configs run in Node, and hand functions to the
  // page (jsdom or Chromium), so both sets of globals apply.
  {
    files: ['test/**/*.js', 'bench/**/*.mjs', '*.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
