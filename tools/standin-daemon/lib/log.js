// One line per event in logs/standin-daemon.log under the data folder. Tokens
// and API keys are never handed to it.
import fs from 'node:fs';
import path from 'node:path';

export function openLog(logsDir) {
  fs.mkdirSync(logsDir, { recursive: true });
  const file = path.join(logsDir, 'standin-daemon.log');
  return {
    file,
    write(line) {
      try {
        fs.appendFileSync(file, `${new Date().toISOString()} ${line}\n`);
      } catch {
        // A log that cannot be written must not take the daemon down.
      }
    },
  };
}
