#!/usr/bin/env bash
# Checks that every repository path README.md and docs/*.md name exists:
#   tools/check-docs.sh
# A path is what stands in backticks, or a Markdown link's target, that looks
# like a file of this tree: it contains a "/" or ends in a source extension,
# and begins with one of the top folders, or it is one of the root files.
# A trailing ":line" or "#anchor" is dropped; a word holding "<", "*", "$",
# "…" or a blank is a placeholder or a glob and is left alone. Backticks count
# outside fenced code blocks; a link's target is read from the folder of the
# file it stands in. Each missing path is printed as "file:line: path" and
# makes the exit status 1.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 2

top_folder='^(app|bench|cmake|data|docs|forms|fuzz|game|hooklib|hotkeys|platform|resources|service|settings|tests|tools|widgets|\.ci)$'
root_file='^(README\.md|CMakeLists\.txt|LICENSE|\.clang-format)$'
extension='\.(cpp|h|c|py|sh|cmake|txt|md|ui|qrc|nsi|in|json|dict|supp|desktop|xml|1|png|svg|ico|rc)$'
fence='^[[:space:]]*(```|~~~)'
# shellcheck disable=SC2016 # the backticks are Markdown's, not commands
code='(`+)([^`]+)`+'
link='\]\(([^) ]+)[^)]*\)'
reference='^[[:space:]]{0,3}\[[^]]+\]:[[:space:]]+([^[:space:]]+)'

missing=0

# The path as seen from the repository's root: "." and ".." resolved. Empty
# when it climbs out of the repository.
normalise() {
    local path=$1 part
    local -a parts=() out=()
    IFS=/ read -r -a parts <<<"$path"
    for part in "${parts[@]}"; do
        case $part in
        '' | .) ;;
        ..)
            [ ${#out[@]} -gt 0 ] || return 0
            unset 'out[${#out[@]}-1]'
            ;;
        *) out+=("$part") ;;
        esac
    done
    local joined
    joined=$(IFS=/; echo "${out[*]}")
    # A folder named with its slash keeps it.
    [[ $path == */ && -n $joined ]] && joined+=/
    printf '%s' "$joined"
}

# check FILE LINE WORD BASE: reports WORD when it names a repository path
# that is not there; BASE is the folder a relative link is read from.
check() {
    local file=$1 line=$2 word=$3 base=$4 path
    case $word in
    *'<'* | *'*'* | *'$'* | *'…'* | *' '* | *$'\t'*) return ;;
    *://* | mailto:*) return ;;
    esac
    path=${word%%#*}
    while [[ $path =~ ^(.+):[0-9]+(-[0-9]+)?$ ]]; do
        path=${BASH_REMATCH[1]}
    done
    [ -n "$path" ] || return
    if [ -n "$base" ] && [[ $path != /* ]]; then
        path=$(normalise "$base/$path")
        [ -n "$path" ] || return
    fi
    if ! [[ $path =~ $root_file ]]; then
        [[ $path == */* || $path =~ $extension ]] || return
        [[ ${path%%/*} =~ $top_folder ]] || return
    fi
    if [ ! -e "$path" ]; then
        if [ "$path" = "$word" ]; then
            echo "$file:$line: $word"
        else
            echo "$file:$line: $word ($path)"
        fi
        missing=$((missing + 1))
    fi
}

# shellcheck disable=SC2094 # check only prints the file's name, it never writes the file
check_file() {
    local file=$1 folder number=0 fenced=0 text rest
    folder=$(dirname "$file")
    [ "$folder" = . ] && folder=
    while IFS= read -r text || [ -n "$text" ]; do
        number=$((number + 1))
        if [[ $text =~ $fence ]]; then
            fenced=$((1 - fenced))
            continue
        fi
        [ "$fenced" -eq 0 ] || continue
        # Inline code: `path`, ``path``.
        rest=$text
        while [[ $rest =~ $code ]]; do
            local whole=${BASH_REMATCH[0]} span=${BASH_REMATCH[2]}
            span=${span# }
            span=${span% }
            rest=${rest#*"$whole"}
            check "$file" "$number" "$span" ""
        done
        # Inline links and images: [text](target "title"); the target alone.
        rest=$text
        while [[ $rest =~ $link ]]; do
            local whole=${BASH_REMATCH[0]} target=${BASH_REMATCH[1]}
            rest=${rest#*"$whole"}
            [[ $target == '<'* ]] || check "$file" "$number" "$target" "${folder:-.}"
        done
        # Reference definitions: [name]: target
        if [[ $text =~ $reference ]]; then
            check "$file" "$number" "${BASH_REMATCH[1]}" "${folder:-.}"
        fi
    done <"$file"
}

shopt -s nullglob
for file in README.md docs/*.md; do
    [ -f "$file" ] && check_file "$file"
done

if [ "$missing" -gt 0 ]; then
    echo "check-docs: $missing path(s) named in the documentation do not exist" >&2
    exit 1
fi
exit 0
