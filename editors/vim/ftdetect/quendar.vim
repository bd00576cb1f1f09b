" Quendar game sources for KORVEL: .QND in any letter case.
autocmd BufNewFile,BufRead *.[qQ][nN][dD] setfiletype quendar

" A source is 8-bit text in the game's code page, 437 for the PC (or the one
" in g:quendar_encoding). Read as UTF-8 or Latin-1 it shows the wrong glyphs;
" worse, a byte that is not valid UTF-8 could be written back changed. Code
" page 437 maps every byte, so any source is read and written back byte for
" byte. Only where Vim holds text as UTF-8: with another 'encoding' the bytes
" are kept as they are, unconverted. Other files keep 'fileencodings'.
function! s:QuendarEncoding() abort
  return get(g:, 'quendar_encoding', 'cp437')
endfunction
function! s:QuendarReadPre() abort
  if &encoding ==# 'utf-8'
    let s:quendar_fileencodings = &fileencodings
    let &fileencodings = s:QuendarEncoding()
  endif
endfunction
function! s:QuendarReadPost() abort
  if exists('s:quendar_fileencodings')
    let &fileencodings = s:quendar_fileencodings
    unlet s:quendar_fileencodings
  endif
endfunction
autocmd BufReadPre,FileReadPre *.[qQ][nN][dD] call s:QuendarReadPre()
autocmd BufReadPost,FileReadPost *.[qQ][nN][dD] call s:QuendarReadPost()
autocmd BufNewFile *.[qQ][nN][dD] if &encoding ==# 'utf-8' |
      \ let &l:fileencoding = s:QuendarEncoding() | endif
