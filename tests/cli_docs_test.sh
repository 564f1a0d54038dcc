#!/usr/bin/env bash
# The manual page and the bash completion keep up with `vestrel-cli --help`: every option the
# usage text names is documented in vestrel-cli.1 and offered by the completion, and the
# completion offers options, --as values and file names.
#
#   tests/cli_docs_test.sh VESTREL_CLI PACKAGING_DIR
set -uo pipefail
cli=$1
dir=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

help=$("$cli" --help) || { echo "vestrel-cli --help failed" >&2; exit 1; }
# Every option token: a dash that starts a word, then letters (not "UTF-8" or "byte-order").
mapfile -t options < <(grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*' <<<"$help" |
                       sed -E 's/^[^-]+//' | sort -u)
[[ ${#options[@]} -ge 20 ]] || fail "only ${#options[@]} options found in --help: ${options[*]}"

# The page writes a dash as \-; the option must stand alone, not as part of a longer one.
page=$(sed 's/\\-/-/g' "$dir/vestrel-cli.1")
completion=$(<"$dir/vestrel-cli.bash-completion")
for option in "${options[@]}"; do
    grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$page" ||
        fail "$option is missing from vestrel-cli.1"
    grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$completion" ||
        fail "$option is missing from vestrel-cli.bash-completion"
done
# Every exit status the usage text names has its entry in the page.
for status in 0 1 2 64; do
    grep -qE "^\.B $status\$" "$dir/vestrel-cli.1" || fail "exit status $status is not in EXIT STATUS"
done

# The completion itself, as bash runs it.
bash_completion=/usr/share/bash-completion/bash_completion
if [[ -r $bash_completion ]]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    touch "$tmp/app.exe" "$tmp/lib.dll"
    mkdir "$tmp/out"
    # complete WORDS...: the candidates for the last word, sorted, on one line.
    complete_words() {
        (
            cd "$tmp" || exit 1
            # shellcheck disable=SC1090
            source "$bash_completion"
            source "$dir/vestrel-cli.bash-completion"
            COMP_WORDS=(vestrel-cli "$@")
            COMP_CWORD=$#
            COMP_LINE="vestrel-cli $*"
            COMP_POINT=${#COMP_LINE}
            _vestrel_cli vestrel-cli "${!#}" "${COMP_WORDS[COMP_CWORD - 1]}"
            [[ ${#COMPREPLY[@]} -eq 0 ]] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
        )
    }
    expect() {
        local want=$1
        shift
        local got
        got=$(complete_words "$@")
        [[ $got == "$want" ]] || fail "completing '$*': got '$got', want '$want'"
    }
    expect "--all --as " --a
    expect "--headers-only --help " --he
    expect "hex image raw text " --resource 1 --as ""
    expect "app.exe lib.dll out " --json ""
    expect "out " --extract-all ""
    expect "" -j ""
else
    echo "note: $bash_completion not found; the completion's behaviour is not checked" >&2
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "${#options[@]} options documented and completed"
