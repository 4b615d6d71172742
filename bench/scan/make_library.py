"""Fills a folder with tagged copies of a few prototype MP3s, as the scan benchmark needs.

    /usr/bin/python3 make_library.py PROTOTYPE_DIR TARGET_DIR FILES

Layout TARGET_DIR/Artist NNN/Album NNN/TT Song NNNNN.mp3, ten tracks to an album, two albums
to an artist; every title/artist pair is distinct. A third of the files carry one dance
(TXXX QUAVERA_DANCE_1), a sixth of them a second one (QUAVERA_DANCE_2).
Run with Debian's /usr/bin/python3, which has python3-mutagen.
"""
import os
import shutil
import sys

from mutagen.id3 import ID3, TALB, TIT2, TPE1, TRCK, TXXX

DANCES = ["Cha Cha Slide", "Cowboy Hustle", "Tush Push", "Copperhead Road", "Electric Slide",
          "Boot Scootin' Boogie", "Watermelon Crawl", "Achy Breaky", "Honky Tonk Stomp",
          "Waltz Across Texas", "Slappin' Leather", "Country Strut", "Rhythm Rumba", "Nightshift",
          "Galway Girl", "Cotton Eye Joe", "Black Coffee", "Stroll Along", "Midnight Waltz",
          "Sweet Caroline"]


def main():
    prototype_dir, target, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
    prototypes = sorted(os.path.join(prototype_dir, name) for name in os.listdir(prototype_dir)
                        if name.endswith(".mp3"))
    for i in range(files):
        album = i // 10
        artist = album // 2
        folder = os.path.join(target, f"Artist {artist:03d}", f"Album {album:04d}")
        os.makedirs(folder, exist_ok=True)
        title = f"Song {i:05d}"
        path = os.path.join(folder, f"{i % 10 + 1:02d} {title}.mp3")
        shutil.copyfile(prototypes[i % len(prototypes)], path)
        tags = ID3()
        tags.add(TIT2(encoding=3, text=title))
        tags.add(TPE1(encoding=3, text=f"Artist {artist:03d}"))
        tags.add(TALB(encoding=3, text=f"Album {album:04d}"))
        tags.add(TRCK(encoding=3, text=str(i % 10 + 1)))
        if i % 3 == 0:
            tags.add(TXXX(encoding=3, desc="QUAVERA_DANCE_1", text=DANCES[i % len(DANCES)]))
        if i % 6 == 0:
            tags.add(TXXX(encoding=3, desc="QUAVERA_DANCE_2",
                          text=DANCES[(i // 6 + 7) % len(DANCES)]))
        tags.save(path, v2_version=4)


if __name__ == "__main__":
    main()
