#!/bin/sh
# The plugin library's dynamic symbol table holds the contract and nothing else,
# and the plugin carries its own Dear ImGui: it imports none.
set -eu
library="$1"
allowed='^(exports|getPlugin|deleteMe|Tessary::Plugin::TessaryPlugin::.*|(typeinfo|typeinfo name|vtable) for Tessary::Plugin::TessaryPlugin)$'
symbols=$(nm -D --defined-only "$library" | cut -d' ' -f3- | c++filt)
extra=$(printf '%s\n' "$symbols" | sed 's/^[A-Za-z] //' | grep -Ev "$allowed" || true)
if [ -n "$extra" ]; then
  echo "symbols beyond the contract:"; echo "$extra"; exit 1
fi
for needed in exports getPlugin deleteMe 'vtable for Tessary::Plugin::TessaryPlugin' \
    'Tessary::Plugin::TessaryPlugin::onLoad()' 'Tessary::Plugin::TessaryPlugin::~TessaryPlugin()'; do
  printf '%s\n' "$symbols" | sed 's/^[A-Za-z] //' | grep -qxF "$needed" || { echo "missing: $needed"; exit 1; }
done
if nm -D --undefined-only "$library" | c++filt | grep -E 'ImGui|ImFont|ImDraw'; then
  echo "the plugin calls another copy of Dear ImGui instead of carrying its own"; exit 1
fi
if readelf --dyn-syms -W "$library" | grep -q UNIQUE; then
  echo "unique symbols would keep the library mapped after dlclose"; exit 1
fi
echo "exports only the contract"
