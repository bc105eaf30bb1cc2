// The frame around the active view: menu strip, sidebar, top bar and the
// boot overlay.
import brandImage from '../assets/brand.png';
import { html } from '../html.js';
import { linkLabel, linkTone } from '../link.js';
import { readText } from '../readers.js';
import { VIEW_NAMES } from '../state.js';

const MENUS = ['Fichier', 'Edition', 'Affichage', 'Projet', 'Terminal', 'Aide'];
const BOOT_LINES = [
  '[01] mounting transparent shell',
  '[02] probing daemon process',
  '[03] indexing Roblox place cache',
  '[04] arming local RPC interface',
];

export function renderMenuStrip(s) {
  const menus = MENUS.map((name) => html`<button type="button">${name}</button>`);
  return html`<div class="menu-strip" data-drag-region><div class="menus">${menus}</div>\
<div class="menu-telemetry"><span>VELTRANE/LOCALHOST:45678</span>\
<b class="${linkTone(s.appStatus)}">${linkLabel(s.appStatus)}</b></div></div>`;
}

function navButton(name, index, active) {
  return html`<button type="button"${active ? html` class="active"` : ''} data-view="${name}">\
<small>0${index + 1}</small><span>${name}</span></button>`;
}

export function renderSidebar(s, native) {
  const nav = VIEW_NAMES.map((name, index) => navButton(name, index, name === s.activeView));
  return html`<aside class="sidebar"><div class="brand"><img src="${brandImage}" alt="Veltrane">\
<div><strong>Veltrane</strong><span>Quorvex operator shell</span></div></div>\
<nav class="nav">${nav}</nav>\
<div class="sidebar-footer"><span class="subtle">Runtime</span>\
<strong>${readText(s.appStatus, 'platform', 'Detecting')}</strong>\
<em>${native ? 'native shell' : 'browser preview'}</em></div></aside>`;
}

export function renderTopbar(s) {
  return html`<header class="topbar"><div><p class="eyebrow">ROBLOX VELTRANE // LOCAL CONTROL</p>\
<h1>${s.activeView}</h1></div>\
<div class="status-pill ${linkTone(s.appStatus)}"><span></span>${linkLabel(s.appStatus)}</div></header>`;
}

export function renderLoader() {
  const lines = BOOT_LINES.map((line) => html`<span>${line}</span>`);
  return html`<div class="loader"><div class="loader-core"><img src="${brandImage}" alt="Veltrane">\
<div><p>BOOT SEQUENCE</p><h1>VELTRANE CONTROL</h1></div></div>\
<div class="boot-lines">${lines}</div><div class="scanbar"><span></span></div></div>`;
}
