# fish completion for fotoloom-cli

set -l commands login logout albums download backup verify

complete -c fotoloom-cli -f
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a login -d 'Sign in with a QR code'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a logout -d 'Forget the saved sign-in'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a albums -d 'List the albums of a profile'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a download -d 'Download albums of a profile'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a backup -d 'Download every profile of the config file'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Check that the downloaded photos are intact'
complete -c fotoloom-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the versions'

complete -c fotoloom-cli -s q -l quiet -d 'Print only results and errors'
complete -c fotoloom-cli -s v -l verbose -d 'Also print the request log on stderr'
complete -c fotoloom-cli -s h -l help -d 'Print the usage'

complete -c fotoloom-cli -n '__fish_seen_subcommand_from albums' -l json -d 'Print JSON'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download' -l album -x -d 'Album numbers as albums lists them'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download' -l all -d 'Every album'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download' -l liked -d 'The liked photos'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download backup' -l size -x -a 'large\t超清 mw1024\t高清 mw690\t标清 thumb300\t缩略 超清\tlarge 高清\tmw1024 标清\tmw690 缩略\tthumb300' -d 'The size of the photos'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download backup' -l dest -x -a '(__fish_complete_directories)' -d 'The folder to download into'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download backup' -l no-wait -d 'End at once while another run holds the album'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download backup' -l names -x -a 'id post' -d 'How the photos are named'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from download backup' -l xmp -d 'An XMP sidecar beside each photo'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from verify' -a '(__fish_complete_directories)' -d 'The backup folder'
complete -c fotoloom-cli -n '__fish_seen_subcommand_from verify' -l repair -d 'Fetch the damaged photos again'
