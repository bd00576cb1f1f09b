" Vim compiler file
" Compiler:	KORVEL, the Quendar Number Manager
"
" `:compiler korvel` and `:make` number the current source: KORVEL runs in the
" source's folder with its name (a slash would start an option word there),
" and `:make +D` passes options on. Its diagnostics read
"   Error:   WELL.QND     @ 107 (Label not defined) : [Well_Tpo]
"   Warning: WELL.QND     @  12 Unrecognized option: /Q
" with the file named in capitals: each entry of the list is then pointed at
" the file on disk whose name matches whatever its letter case, looked for in
" the source's folder, the current folder and the folders below them.
"
" With `let g:korvel_check = 1` before `:compiler korvel`, :make runs
" `korvel-lsp --check` instead: KORVEL's test run, nothing written, and the
" slips that KORVEL passes over in silence in the same lines, the ones of
" information as
"   Info:    WELL.QND     @   7 (Letter case)       : [hall]

if exists('current_compiler')
  finish
endif
let current_compiler = 'korvel'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif
let s:cpo_save = &cpo
set cpo&vim

if get(g:, 'korvel_check', 0)
  CompilerSet makeprg=cd\ %:p:h:S\ &&\ korvel-lsp\ --check\ %:t:r:S\ $*
else
  CompilerSet makeprg=cd\ %:p:h:S\ &&\ korvel\ %:t:r:S\ $*
endif
CompilerSet errorformat=%trror:%*[\ ]%f%*[\ ]@%*[\ ]%l\ %m,
      \%trror:%*[\ ]%f%*[\ ]@%l\ %m,
      \%tarning:\ %f%*[\ ]@%*[\ ]%l\ %m,
      \%tarning:\ %f%*[\ ]@%l\ %m,
      \%tatal:%*[\ ]%f%*[\ ]@%*[\ ]%l\ %m,
      \%tatal:%*[\ ]%f%*[\ ]@%l\ %m,
      \%tnfo:%*[\ ]%f%*[\ ]@%*[\ ]%l\ %m,
      \%tnfo:%*[\ ]%f%*[\ ]@%l\ %m,
      \%-G%.%#

" The folder of the source that :make numbers.
function! s:RememberFolder() abort
  let g:korvel_source_folder = expand('%:p:h')
endfunction

" The file on disk named like `name` in any letter case, or ''.
function! s:FindFile(name, folders) abort
  let wanted = tolower(fnamemodify(a:name, ':t'))
  for folder in a:folders
    for file in readdir(folder, {entry -> tolower(entry) ==# wanted})
      return folder . '/' . file
    endfor
  endfor
  for folder in a:folders
    for file in globpath(folder, '**', 1, 1)
      if tolower(fnamemodify(file, ':t')) ==# wanted && filereadable(file)
        return file
      endif
    endfor
  endfor
  return ''
endfunction

function! s:FixEntries(getlist, setlist) abort
  if get(g:, 'current_compiler', get(b:, 'current_compiler', '')) !=# 'korvel'
    return
  endif
  let folders = [getcwd()]
  if isdirectory(get(g:, 'korvel_source_folder', ''))
    call insert(folders, g:korvel_source_folder)
  endif
  let entries = call(a:getlist, [])
  let found = {}
  for entry in entries
    if entry.valid && entry.bufnr > 0
      let name = bufname(entry.bufnr)
      if !filereadable(name)
        if !has_key(found, name)
          let found[name] = s:FindFile(name, folders)
        endif
        if found[name] !=# ''
          let entry.bufnr = bufadd(found[name])
        endif
      endif
    endif
    if entry.type ==# 'F'
      let entry.type = 'E'
      let entry.text = 'fatal: ' . entry.text
    endif
  endfor
  call call(a:setlist, [entries, 'r'])
  " Buffers of the capital names that matched no file are of no use.
  for name in keys(found)
    if found[name] !=# '' && bufexists(name) && !getbufvar(name, '&modified')
          \ && bufwinnr(name) < 0
      execute 'silent! bwipeout' fnameescape(name)
    endif
  endfor
endfunction

augroup korvel_compiler
  autocmd!
  autocmd QuickFixCmdPre make call s:RememberFolder()
  autocmd QuickFixCmdPost make,cfile,cgetfile,caddfile,cbuffer,cgetbuffer,caddbuffer,cexpr,cgetexpr,caddexpr
        \ call s:FixEntries('getqflist', 'setqflist')
  autocmd QuickFixCmdPost lmake,lfile,lgetfile,laddfile,lbuffer,lgetbuffer,laddbuffer,lexpr,lgetexpr,laddexpr
        \ call s:FixEntries({-> getloclist(0)}, {list, action -> setloclist(0, list, action)})
augroup END

let &cpo = s:cpo_save
unlet s:cpo_save
