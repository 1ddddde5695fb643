# placeholder: dunvel_add_command(NAME SOURCES ... LIBS ...) is defined by the embedded host work
function(dunvel_add_command name)
endfunction()
