-- The public avatar bucket holds only the image types the app uploads: anything else (HTML, SVG)
-- served from the site's own origin could run as one of its pages.
update storage.buckets
   set allowed_mime_types = array['image/png', 'image/jpeg', 'image/gif', 'image/webp']
 where id = 'avatares';
