# The console page: dev server, brand image and render benchmark.
.PHONY: web-dev web-brand-png bench-render profile-render

web-dev: setup
	cd web && npm run dev

# Regenerates web/src/assets/brand.png from brand.svg (needs rsvg-convert).
web-brand-png:
	web/scripts/brand-png.sh

# The views' render cost, then the periodic refresh's with a large place.
bench-render: setup
	cd web && npm run --silent build && node bench/render.bench.mjs && node bench/refresh.bench.mjs

# Splits a full render's main-thread time by phase (script, parse, style,
# layout, paint) from a Chromium trace.
profile-render: setup
	cd web && npm run --silent build && node bench/render-profile.mjs
