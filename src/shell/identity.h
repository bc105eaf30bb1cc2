#pragma once
// Who the application says it is: window and document title, version,
// identifier (also the desktop entry's name) and the page's address.

namespace tarnwick::shell {

inline constexpr const char* product_name = "Tarnwick";
inline constexpr const char* product_version = "0.1.0";
inline constexpr const char* product_identifier = "com.ostrovane.tarnwick";
inline constexpr const char* product_publisher = "Ostrovane";

#ifdef _WIN32
// WebView2 serves the stored page on a fixed secure origin, answered from
// memory; ".localhost" never leaves the machine even if a request slipped
// past the filter.
inline constexpr const char* page_origin = "https://tarnwick.localhost";
inline constexpr const char* page_address = "https://tarnwick.localhost/";
#else
// The stored page is served under this scheme; the page lives at its root.
inline constexpr const char* page_scheme = "tarnwick";
inline constexpr const char* page_origin = "tarnwick://localhost";
inline constexpr const char* page_address = "tarnwick://localhost/index.html";
#endif

// Development builds load the page from the Vite server instead.
#ifdef TARNWICK_DEV_URL
inline constexpr const char* start_address = TARNWICK_DEV_URL;
inline constexpr bool development_build = true;
#else
inline constexpr const char* start_address = page_address;
inline constexpr bool development_build = false;
#endif

// The page's backdrop colour (the style sheet's #050505), shown until the
// page draws: 0xRRGGBB.
inline constexpr unsigned theme_background_rgb = 0x050505;

inline constexpr int window_width = 1220;
inline constexpr int window_height = 760;
inline constexpr int window_min_width = 980;
inline constexpr int window_min_height = 660;

}  // namespace tarnwick::shell
