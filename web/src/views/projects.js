// The Projects view: the place cache as a table of rows that open the Code
// view. On screen the table holds only the rows near the visible part of the
// main column (see project-rows.js), between two spacers that stand in for
// the rest; `renderProjectsView` gives the table with every row.
import { formatBytes, formatSyncTime, showBidiControls } from '../format.js';
import { html, raw } from '../html.js';
import { asRecord } from '../readers.js';
import { panelHead, renderMetrics } from './shared.js';

const COLUMNS = ['Place ID', 'Scripts', 'Bytes', 'Repo', 'Last sync'];
const HEAD = html`<div class="project-head">${COLUMNS.map((title) => html`<span>${title}</span>`)}</div>`;
const RESCAN = raw('<button type="button" class="ghost" data-refresh>RESCAN</button>');
export const ROW_SPACERS = raw('<div class="project-spacer" aria-hidden="true"></div>'
  + '<div class="project-spacer" aria-hidden="true"></div>');

const EMPTY_STATE = raw('<div class="empty-state"><strong>NO ROBLOX PROJECTS INDEXED</strong>'
  + '<p>Open Roblox Studio with the Veltrane bridge enabled. The daemon will create a place cache '
  + 'after the first script snapshot sync.</p></div>');

export function projectRow(project, selectedPlaceId) {
  const record = asRecord(project) ?? {};
  const placeId = typeof record.placeId === 'string' ? record.placeId : '';
  const selected = placeId !== '' && placeId === selectedPlaceId ? ' selected' : '';
  return html`<button type="button" class="project-row${selected}" data-place-id="${placeId}">\
<span class="project-id">${showBidiControls(placeId)}</span>\
<span>${String(record.scriptsCount)} scripts</span>\
<span>${formatBytes(record.totalBytes)}</span>\
<span>${record.hasRepo ? 'repo online' : 'repo pending'}</span>\
<span>${formatSyncTime(record.updatedAt)}</span></button>`;
}

// The view below the metrics row, with `rows` after the table's head (or
// the empty state when there are no projects).
export function projectsPanel(s, rows) {
  return html`<section class="panel full-panel">${panelHead('PLACE CACHE', 'Roblox projects', RESCAN)}\
<div class="project-table">${HEAD}${s.projects.length > 0 ? rows : EMPTY_STATE}</div></section>`;
}

// The panel with every row, as the table would be without the window.
export function projectsPanelWithAllRows(s) {
  return projectsPanel(s, s.projects.map((project) => projectRow(project, s.selectedPlaceId)));
}

export function renderProjectsView(s) {
  return html`${renderMetrics(s)}${projectsPanelWithAllRows(s)}`;
}
