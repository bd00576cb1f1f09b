" Quendar game sources for KORVEL: .QND in any letter case.
autocmd BufNewFile,BufRead *.[qQ][nN][dD] setfiletype quendar
