/*
 * Holds the version text that cli_manual_page prints in its title.
 */
#pragma once

inline constexpr char APP_VERSION[] = "0.9.5";
