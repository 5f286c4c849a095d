# SPDX-License-Identifier: BSD-2-Clause
# bash completion for collate and collate-x64: commands, options, and for the options that
# take one, their values (images, certificates, languages).
_collate() {
  local cur prev words cword
  _init_completion || return
  case $prev in
    --image)
      _filedir '@(efi|ffs|EFI|FFS)'
      return ;;
    --db)
      _filedir '@(crt|cer|pem|der|CRT|CER|PEM|DER)'
      return ;;
    --language)
      mapfile -t COMPREPLY < <(compgen -W 'eng en' -- "$cur")
      return ;;
    --dbx)
      return ;;
  esac
  local commands='compare match upper lower str-to-fat fat-to-str filter sort start'
  local options='--image --language --db --dbx -e --escapes --escape-output --equal
    -v --invert-match -c --count -q --quiet --line-buffered -u --unique -r --reverse
    -z --null --strict --verbose -h --help --version'
  local i command=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --image | --language | --db | --dbx) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
  else
    case $command in
      filter | sort) _filedir ;;
    esac
  fi
} && complete -F _collate collate collate-x64
