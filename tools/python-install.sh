#!/usr/bin/env bash
# Builds the Python package and installs it into a virtual environment that
# also sees the system's packages (NumPy, SciPy, Matplotlib and pytest from
# Debian), the way docs/python.md tells a user to: offline, from the package's
# folder, without build isolation. pip's build runs setup.py, which builds the
# extension with CMake (the target dunvel_core), or, with DUNVEL_CORE_MODULE
# set (as the CMake build does), copies that module already built.
#   bash tools/python-install.sh PYTHON ENV_DIR PACKAGE_DIR
set -euo pipefail
python=$1
env=$2
package=$3
if [ ! -x "$env/bin/python" ]; then
  "$python" -m venv --system-site-packages "$env"
fi
# --no-index: nothing may come from the network; NumPy is the system's.
"$env/bin/python" -m pip install --quiet --disable-pip-version-check --no-index \
  --no-build-isolation --force-reinstall --no-deps "$package"
