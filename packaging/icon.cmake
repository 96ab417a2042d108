# The project's icon: the picture of one seed, painted by huewave-export,
# the rows and columns the generator leaves black at its edges trimmed off
# (they would show as a dark frame), scaled to 4:3 and centred on
# transparency in a square of the size asked for (ImageMagick does both).
# The menu's icons and the page's favicon are made here.
set(HUEWAVE_ICON_SEED 42)  # the picture on the icon
find_program(HUEWAVE_IMAGEMAGICK NAMES magick convert REQUIRED)

# Adds the rule that makes out, a PNG icon of size x size pixels; a third
# argument names ImageMagick's PNG format (PNG32 unless given).
function(huewave_icon size out)
  set(format PNG32)
  if(ARGC GREATER 2)
    set(format ${ARGV2})
  endif()
  set(picture ${CMAKE_CURRENT_BINARY_DIR}/icon-picture.png)
  get_property(made DIRECTORY PROPERTY huewave_icon_picture)
  if(NOT made)  # one picture for every size a folder asks for
    add_custom_command(OUTPUT ${picture}
      COMMAND huewave-export --seed ${HUEWAVE_ICON_SEED} --scale 2 --png ${picture}
      DEPENDS huewave-export VERBATIM)
    set_property(DIRECTORY PROPERTY huewave_icon_picture TRUE)
  endif()
  math(EXPR height "${size} * 3 / 4")
  get_filename_component(folder ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${HUEWAVE_IMAGEMAGICK} ${picture} -trim +repage -resize ${size}x${height}!
            -background none -gravity center -extent ${size}x${size}
            -strip -define png:exclude-chunks=date,time ${format}:${out}
    DEPENDS ${picture} VERBATIM)
endfunction()
