# Completion check for zsh, run by install_test.sh in its directory of
# names to complete (docs/ holding -draft, notes.txt, -draft, "other file"),
# with the cases of completion_cases.txt.
#
# usage: zsh -f completion_check.zsh SITE_FUNCTIONS_DIR CASES
#
# Completion runs only in the line editor, so this drives an interactive
# zsh -f in a pseudo-terminal: compinit with SITE_FUNCTIONS_DIR first on
# fpath, then each case's line typed and one key that completes it as Tab
# would (_main_complete, with the default styles and matching) but inserts
# all the matches, and reports the number of matches and the line. A report
# is framed by the bytes 0x1e and 0x1f, which no echo of what is typed holds.

zmodload zsh/zpty zsh/zselect || exit 1

site_functions=$1
cases=$2
integer failures=0

fail() {
  print -ru2 -- "FAIL: $*"
  (( failures++ ))
}

# report: the next report from the shell in the pseudo-terminal, in REPLY;
# fails when none comes within 20 seconds.
report() {
  local chunk got=
  integer deadline=$(( SECONDS + 20 ))
  while [[ $got != *$'\x1f'* ]] && (( SECONDS <= deadline )); do
    # No pattern: with one, zpty keeps reading until it matches.
    if zpty -r -t shell chunk; then
      got+=$chunk
    elif ! zpty -t shell; then
      break
    else
      zselect -t 10 -r $shell_fd
    fi
  done
  if [[ $got != *$'\x1f'* ]]; then
    print -ru2 -- "zsh in the pseudo-terminal said: ${(V)got}"
    return 1
  fi
  got=${got##*$'\x1e'}
  REPLY=${got%%$'\x1f'*}
}

# sorted_c NAME...: the NAMEs sorted as in the C locale, in reply.
sorted_c() {
  local LC_ALL=C
  reply=(${(o)@})
}

# A terminal type of its own: under TERM=emacs zsh leaves the line editor off.
# -b: reads return what there is, not a whole line.
zpty -b shell TERM=dumb zsh -f -i || exit 1
shell_fd=$REPLY
zpty -w shell 'PS1="> "; bindkey -e; unsetopt beep'
# -u: use the directories on fpath as they are; compinit would otherwise stop
# to ask about any it finds writable by others. -D: no dump file.
zpty -w shell "fpath=(${(q)site_functions} \$fpath); autoload -Uz compinit && compinit -u -D"
zpty -w shell '_check_all() { _main_complete; _check_matches=$compstate[nmatches]; compstate[insert]=all }'
zpty -w shell 'zle -C check-all complete-word _check_all'
zpty -w shell '_check_case() { zle check-all; printf "\036%s\037" "$_check_matches $BUFFER"; BUFFER= }'
zpty -w shell 'zle -N check-case _check_case; bindkey "^T" check-case'

typeset -a typed_words line_words offered
integer count=0
while IFS= read -r line; do
  [[ $line == ('#'*|) ]] && continue
  if [[ $line != *' =>'* ]]; then
    fail "not a case: $line"
    continue
  fi
  typed_words=(${(s: :)${line%%' =>'*}})
  typed_words=("${(@)typed_words/#%\'\'/}")
  typed=${(j: :)typed_words}
  expected=${${line#*' =>'}# }
  (( count++ ))

  zpty -w -n shell "$typed"$'\C-t'
  if ! report; then
    fail "completing '$typed|': no report from zsh"
    break
  fi
  # The line's words from the one completed on are the matches, quoted as on
  # a command line; with no match that word is still the one typed.
  line_words=(${(Q)${(z)REPLY#* }})
  offered=()
  if (( ${REPLY%% *} )); then
    sorted_c "${(@)line_words[$#typed_words,-1]}"
    offered=("${(@)reply}")
  fi
  if [[ ${(j:|:)offered} != "$expected" ]]; then
    fail "completing '$typed|': got '${(j:|:)offered}', expected '$expected'"
  fi
done <$cases
(( count )) || fail "no cases in $cases"

# The completion came from the installed file, through compinit.
zpty -w shell 'printf "\036%s\037" "$_comps[eolfix] $functions_source[_eolfix]"'
if ! report; then
  fail "no report from zsh of where the completion of eolfix came from"
elif [[ $REPLY != "_eolfix $site_functions/_eolfix" ]]; then
  fail "eolfix completed by '$REPLY', expected '_eolfix $site_functions/_eolfix'"
fi

zpty -d shell
(( failures == 0 ))
