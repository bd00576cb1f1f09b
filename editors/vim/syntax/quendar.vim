" Vim syntax file
" Language:	Quendar game source with symbolic labels (KORVEL)
"
" Keywords match in any letter case, as KORVEL reads them by default. The
" directive keyword character and the label and message delimiters start as
" '#', '[]' and '""' (or g:quendar_keyword, g:quendar_label_delimiters,
" g:quendar_message_delimiters, and the same names under b:), and every
" value that an OPTIONS directive of the file sets with /K, /L or /M is
" highlighted too. `:syntax on` again after changing them.

if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syntax case ignore

function! s:Setting(name, default) abort
  return get(b:, a:name, get(g:, a:name, a:default))
endfunction

" A delimiter pair: one character stands for both ends.
function! s:Pair(text) abort
  return strchars(a:text) == 1 ? a:text . a:text : strcharpart(a:text, 0, 2)
endfunction

" The words of an option text as KORVEL's parser takes them: a run of
" modifier characters and the run of other characters after it.
function! s:OptionWords(text) abort
  let words = []
  let position = 0
  while 1
    let word = matchstrpos(a:text, '[/+\-:=;]*[^/+\-:=; \t\r]\+\|[/+\-:=;]\+', position)
    if word[1] < 0
      return words
    endif
    call add(words, word[0])
    let position = word[2]
  endwhile
endfunction

" Follows the file's OPTIONS directives and collects every keyword character
" and delimiter pair that is in force somewhere in it.
function! s:Delimiters() abort
  let current = {'K': s:Setting('quendar_keyword', '#')[0],
        \ 'L': s:Pair(s:Setting('quendar_label_delimiters', '[]')),
        \ 'M': s:Pair(s:Setting('quendar_message_delimiters', '""'))}
  let seen = {'K': [current.K], 'L': [current.L], 'M': [current.M]}
  for line in getline(1, '$')
    let start = matchstr(line, '^[ \t]*\zs.*')
    if start[0] !=# current.K || toupper(start[1:7]) !=# 'OPTIONS'
      continue
    endif
    let words = s:OptionWords(toupper(start[9:]))
    let index = 0
    while index < len(words)
      let parts = matchlist(words[index], '^\([/+\-:=;]\+\)\([KLM]\)\a*\(.*\)$')
      let index += 1
      if empty(parts) || parts[1] !~# '[/+-]'
        continue
      endif
      let parameter = parts[3]
      if parameter ==# '' && index < len(words)
        let parameter = words[index]
        let index += 1
      endif
      if parameter ==# ''
        continue
      endif
      let value = parts[2] ==# 'K' ? parameter[0] : s:Pair(parameter)
      let current[parts[2]] = value
      if index(seen[parts[2]], value) < 0
        call add(seen[parts[2]], value)
      endif
    endwhile
  endfor
  return seen
endfunction

function! s:Literal(text) abort
  return escape(a:text, '\/')
endfunction

let s:delimiters = s:Delimiters()

" Game text: section keywords, the block keywords and their END_ lines.
syntax match quendarSection /^[ \t]*\zs\(ROOM\|NOUN\|CREATURE\|MESSAGE\|QUESTION\|COMMAND\|SPECIAL\) /he=e-1
syntax match quendarSection /^[ \t]*\zs\(ROOM_DESCR\|NOUN_DESCR\|CREATURE_DESCR\|PLAY_DESCR\|PULL_DESCR\|TURN_DESCR\|PUSH_DESCR\|TEXT\|HELP\)\>/
syntax match quendarSection /^[ \t]*\zs\(TITLE\|INSTRUCTIONS\|INTRO\|VERB\)\w*/
syntax match quendarEnd /^[ \t]*\zsEND_\S*/
syntax match quendarDeclaration /^[ \t]*\zs\(FLAG\|COUNTER\|VARIABLE\) /he=e-1

" Labels in each pair of delimiters; macros (labels of DEFINE lines) apart.
for s:pair in s:delimiters.L
  let s:open = s:Literal(strcharpart(s:pair, 0, 1))
  let s:close = s:Literal(strcharpart(s:pair, 1, 1))
  execute 'syntax match quendarLabel /\V' . s:open . '\[^' . s:close . ']\*' . s:close . '/ contains=NONE'
endfor

" PrintMessage short-cuts: the keyword in any case, the text in the message
" delimiters, or the lines up to END_ in the block form.
syntax match quendarPrint /^[ \t]*\zsPrintMessage/ nextgroup=quendarMessage skipwhite
for s:pair in s:delimiters.M
  let s:open = s:Literal(strcharpart(s:pair, 0, 1))
  let s:close = s:Literal(strcharpart(s:pair, 1, 1))
  execute 'syntax match quendarMessage /\V' . s:open . '\.\{-}\(' . s:close . '\|\$\)/ contained contains=quendarLabel'
endfor
syntax region quendarMessageBlock matchgroup=quendarPrint start=/^[ \t]*PrintMessage[ ]*$/ end=/^[ \t]*END_\S*/ contains=quendarLabel

" Directives, with each keyword character in force.
for s:keyword in s:delimiters.K
  let s:k = s:Literal(s:keyword)
  execute 'syntax match quendarDirective /\V\^\[ \t]\*\zs' . s:k . '\(INCLUDE\|OPTIONS\)/'
  execute 'syntax match quendarComment /\V\^\[ \t]\*\zs' . s:k . 'COMMENT\.\{2,}/'
  execute 'syntax region quendarComment start=/\V\^\[ \t]\*' . s:k . 'COMMENT\.\?\$/ end=/\V\^\[ \t]\*' . s:k . 'END_\.\*/'
  for s:pair in s:delimiters.L
    let s:open = s:Literal(strcharpart(s:pair, 0, 1))
    let s:close = s:Literal(strcharpart(s:pair, 1, 1))
    execute 'syntax match quendarDefine /\V\^\[ \t]\*\zs' . s:k . 'DEFINE\[^' . s:open . ']\*/ nextgroup=quendarMacro'
    execute 'syntax match quendarMacro /\V' . s:open . '\[^' . s:close . ']\*' . s:close . '/ contained'
    execute 'syntax region quendarMacroBlock matchgroup=quendarDefine start=/\V\^\[ \t]\*' . s:k . 'DEFINE\[^' . s:open . ']\*' . s:open . '\[^' . s:close . ']\*' . s:close . '\.\?\$/ end=/\V\^\[ \t]\*' . s:k . 'END_\.\*/ contains=quendarLabel'
  endfor
endfor

" References to the file's macros.
let s:macros = {}
for s:line in getline(1, '$')
  for s:keyword in s:delimiters.K
    for s:pair in s:delimiters.L
      let s:open = s:Literal(strcharpart(s:pair, 0, 1))
      let s:close = s:Literal(strcharpart(s:pair, 1, 1))
      let s:name = matchstr(s:line, '\V\c\^\[ \t]\*' . s:Literal(s:keyword) . 'DEFINE\[^' . s:open . ']\*\zs' . s:open . '\[^' . s:close . ']\*' . s:close)
      if s:name !=# ''
        let s:macros[s:name] = 1
      endif
    endfor
  endfor
endfor
for s:name in keys(s:macros)
  execute 'syntax match quendarMacro /\V' . s:Literal(s:name) . '/ contained containedin=quendarLabel'
endfor

highlight default link quendarSection Statement
highlight default link quendarEnd Statement
highlight default link quendarDeclaration Type
highlight default link quendarLabel Identifier
highlight default link quendarMacro Macro
highlight default link quendarDirective PreProc
highlight default link quendarDefine PreProc
highlight default link quendarComment Comment
highlight default link quendarPrint Keyword
highlight default link quendarMessage String
highlight default link quendarMessageBlock String
highlight default link quendarMacroBlock Special

unlet! s:delimiters s:pair s:open s:close s:keyword s:k s:macros s:line s:name
let b:current_syntax = 'quendar'
let &cpo = s:cpo_save
unlet s:cpo_save
