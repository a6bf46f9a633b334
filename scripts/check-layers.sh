#!/usr/bin/env bash
# Checks that the folders keep their layers: a folder includes from and
# links to only the folders below it, never one beside or above it, and the
# widget-free folders neither include a Qt Widgets header nor link Qt Widgets.
#
#   core/                               bottom: no widgets, Qt Core only
#   rtsp/ sound/ record/                the RTSP/RTP protocol, the sound's way out,
#                                       recordings on disk: no Qt at all, not on
#                                       each other
#   secrets/ stream/ view/ discovery/   on those, not on each other
#   gui/                                every widget and dialog of the window
#   app/                                the program's entry
#
# Prints every breach as file:line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=([core]=0 [rtsp]=1 [sound]=1 [record]=1 [secrets]=2 [stream]=2 [view]=2 [discovery]=2 [gui]=3 [app]=4)
widget_free=(core rtsp sound record secrets stream discovery)
qt_free=(rtsp sound record)
# Each layer's CMake target.
declare -A target=([velmora_core]=core [velmora_rtsp]=rtsp [velmora_sound]=sound [velmora_record]=record [velmora_secrets]=secrets [velmora_stream]=stream
                   [velmora_view]=view [velmora_discovery]=discovery [velmora_gui]=gui
                   [velmora]=app)

qt_widgets_dir=""
for dir in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
    [[ -d $dir ]] && qt_widgets_dir=$dir && break
done

breaches=0
breach() {
    echo "$1: $2"
    breaches=$((breaches + 1))
}

# May a file in folder $1 use folder $2?
allowed() {
    [[ $1 == "$2" ]] || ((${level[$2]} < ${level[$1]}))
}

for folder in "${!level[@]}"; do
    [[ -d $folder ]] || { breach "$folder" "layer folder missing"; continue; }
    while IFS= read -r file; do
        line_no=0
        while IFS= read -r line; do
            line_no=$((line_no + 1))
            [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\">]+) ]] || continue
            header=${BASH_REMATCH[2]}
            used=${header%%/*}
            if [[ $header == */* && -n ${level[$used]+x} ]] && ! allowed "$folder" "$used"; then
                breach "$file:$line_no" "$folder/ includes $header from $used/"
            fi
        done <"$file"
    done < <(find "$folder" -name '*.h' -o -name '*.cpp')
done

for folder in "${widget_free[@]}"; do
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line_no=${rest%%:*}
        header=$(sed -E 's/.*<([^>]+)>.*/\1/' <<<"${rest#*:}")
        name=${header#QtWidgets/}
        if [[ $header == QtWidgets/* || ( -n $qt_widgets_dir && -e $qt_widgets_dir/$name ) ]]; then
            breach "$file:$line_no" "widget-free $folder/ includes <$header>"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' -r "$folder" --include='*.h' --include='*.cpp' || true)
done

# The protocol, sound and record layers have no Qt at all: no Qt header, no Qt library, and no
# link to a layer that brings one.
for folder in "${qt_free[@]}"; do
    while IFS= read -r hit; do
        breach "${hit%%:*}:$(cut -d: -f2 <<<"$hit")" "Qt-free $folder/ includes a Qt header"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' -r "$folder" --include='*.h' --include='*.cpp' || true)
    links=$(awk '/target_link_libraries\(/,/\)/' "$folder/CMakeLists.txt" | tr -s ' \t\n()' '\n')
    for word in $links; do
        if [[ $word == Qt6::* || ( -n ${target[$word]+x} && ${target[$word]} != "$folder" ) ]]; then
            breach "$folder/CMakeLists.txt" "Qt-free $folder/ links $word"
        fi
    done
done

# The targets: what each folder's CMakeLists links.
for folder in "${!level[@]}"; do
    cmake_file=$folder/CMakeLists.txt
    [[ -f $cmake_file ]] || { breach "$cmake_file" "missing"; continue; }
    links=$(awk '/target_link_libraries\(/,/\)/' "$cmake_file" | tr -s ' \t\n()' '\n')
    for word in $links; do
        if [[ -n ${target[$word]+x} ]]; then
            used=${target[$word]}
            allowed "$folder" "$used" || breach "$cmake_file" "$folder/ links $word of $used/"
        fi
        if [[ $word == Qt6::Widgets ]] && [[ " ${widget_free[*]} " == *" $folder "* ]]; then
            breach "$cmake_file" "widget-free $folder/ links Qt6::Widgets"
        fi
    done
done

# The README's layout table names every layer with its level and target.
for folder in "${!level[@]}"; do
    name=velmora_$folder
    [[ $folder == app ]] && name=velmora
    grep -qF "| ${level[$folder]} | \`$folder/\` | \`$name\` |" README.md ||
        breach README.md "the layout table lacks the row of $folder/ (layer ${level[$folder]}, $name)"
done

if ((breaches > 0)); then
    echo "check-layers: $breaches breach(es) of the layers"
    exit 1
fi
echo "check-layers: every include and link runs down the layers"
