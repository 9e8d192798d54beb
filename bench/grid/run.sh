#!/usr/bin/env bash
# Grid scenarios: fill, repaint, paste, sort and row heights on a 100,000-row grid.
set -euo pipefail
QT_QPA_PLATFORM=offscreen "$BUILD/bench/grid/bench_grid"
